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
    return Error{std::string("answer is not JSON: ") + e.what()};
  }
  return getter;
}

}  // namespace orvane
