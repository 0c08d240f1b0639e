#include "common/apiget.h"

#include "platform/platform.h"

namespace orvane {

Result<ApiGetter> NewApiGet(const std::string& address, std::chrono::milliseconds timeout) {
  ApiGetter getter;
  auto response = platform::HttpGet(address, timeout);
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
