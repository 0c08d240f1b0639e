#pragma once
// Fetches a JSON document for the templates, or makes one of a program's output.

#include <chrono>
#include <string>
#include <string_view>

#include "base/http_response.h"
#include "base/program_run.h"
#include "base/result.h"
#include "common/model.h"
#include "common/templates.h"

namespace orvane {

// A fetch that never answers must not hold its caller for ever.
inline constexpr std::chrono::seconds kApiFetchTimeout{30};

struct ApiGetter {
  Parser parser;

  const nlohmann::json& Data() const { return parser.Data; }
  Result<std::string> ParseTemplate(std::string_view tmpl) const { return parser.ParseTemplate(tmpl); }
  Result<ProgramAndArguments> ParseCommand(std::string_view tmpl) const { return parser.ParseCommand(tmpl); }
};

// GETs the address with `fetch` and decodes its body as exactly one JSON value, whatever the
// status; a body that is no JSON fails, named by the status when that is no success.
Result<ApiGetter> NewApiGet(const HttpFetch& fetch, const std::string& address,
                            std::chrono::milliseconds timeout = kApiFetchTimeout);

// What the templates read of a program's output: the one JSON value it holds, or else
// {"text": the output without its final line break, "lines": [each line]}.
nlohmann::json DocumentOfOutput(std::string_view output);

// Runs the command with `run` and reads its output as DocumentOfOutput says; an exit status
// other than 0 fails ("exit status N").
Result<ApiGetter> NewApiRun(const ProgramRun& run, const ProgramAndArguments& command, std::chrono::seconds timeout);

// An API entry's document: its command's output when it runs one, else its address's answer.
Result<ApiGetter> NewApiDocument(const ApiGetData& data, const HttpFetch& fetch, const ProgramRun& run);

}  // namespace orvane
