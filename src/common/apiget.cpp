#include "common/apiget.h"

#include "base/utf8.h"
#include "common/json_record.h"

namespace orvane {

Result<ApiGetter> NewApiGet(const HttpFetch& fetch, const std::string& address, std::chrono::milliseconds timeout) {
  ApiGetter getter;
  // Outside text enters here and below: made valid UTF-8 once, so that a label, a tooltip or a
  // D-Bus string built from it is never refused.
  auto response = fetch(address, timeout);
  if (!response) return Error{ValidUtf8(response.error())};
  // Feeds report failures in JSON with any status, so only the body decides.
  auto parsed = ParseJson(ValidUtf8(std::move(response->body)));
  if (!parsed) {
    // An error page says more by its status than by what the parser makes of it.
    if (response->status >= 300) return Error{"HTTP " + std::to_string(response->status)};
    return Error{"not JSON"};
  }
  getter.parser.Data = std::move(*parsed);
  return getter;
}

nlohmann::json DocumentOfOutput(std::string_view output) {
  // The same single-value rule as a fetched answer: anything else is text.
  if (auto parsed = ParseJson(output)) return std::move(*parsed);
  // Lines end in "\n" or, from Windows programs, "\r\n".
  const auto trimmed = [](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
  };
  if (output.ends_with('\n')) output = trimmed(output.substr(0, output.size() - 1));
  nlohmann::json lines = nlohmann::json::array();
  for (std::string_view rest = output; !output.empty();) {
    const std::size_t end = rest.find('\n');
    lines.push_back(trimmed(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {{"text", output}, {"lines", std::move(lines)}};
}

Result<ApiGetter> NewApiRun(const ProgramRun& run, const ProgramAndArguments& command, std::chrono::seconds timeout) {
  auto ran = run(command, {.timeout = timeout});
  if (!ran) return Error{ran.error()};
  if (ran->status != 0) return Error{"exit status " + std::to_string(ran->status)};
  ApiGetter getter;
  getter.parser.Data = DocumentOfOutput(ValidUtf8(std::move(ran->output)));
  return getter;
}

Result<ApiGetter> NewApiDocument(const ApiGetData& data, const HttpFetch& fetch, const ProgramRun& run) {
  if (data.RunsCommand()) return NewApiRun(run, data.SplitSourceCommand(), data.CommandTimeout());
  return NewApiGet(fetch, data.ApiUrl);
}

}  // namespace orvane
