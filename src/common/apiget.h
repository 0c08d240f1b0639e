#pragma once
// Fetches a JSON document for the templates.

#include <chrono>
#include <string>
#include <string_view>

#include "base/http_response.h"
#include "base/result.h"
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

}  // namespace orvane
