#include "common/apiget.h"

namespace orvane {

Result<ApiGetter> NewApiGet(const HttpFetch& fetch, const std::string& address, std::chrono::milliseconds timeout) {
  ApiGetter getter;
  auto response = fetch(address, timeout);
  if (!response) return Error{response.error()};
  // Feeds report failures in JSON with any status, so only the body decides.
  try {
    getter.parser.Data = nlohmann::json::parse(response->body);
  } catch (const nlohmann::json::exception& e) {
    // An error page says more by its status than by what the parser makes of it.
    if (response->status >= 300) return Error{"HTTP " + std::to_string(response->status)};
    return Error{std::string("answer is not JSON: ") + e.what()};
  }
  return getter;
}

}  // namespace orvane
