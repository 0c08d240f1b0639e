#pragma once
// What a web request brings back, shared by the clients that make it and the code that reads it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane {

struct HttpResponse {
  long status = 0;
  std::string body;
};

// A longer body fails the fetch ("answer too large"): a feed is a small document, and a resident
// process must not hold whatever a server sends.
inline constexpr std::size_t kFetchBodyLimit = std::size_t{1} << 20;

// Why a fetch failed, for the common causes, in the words a user reads beside a failed item or
// a failed try; other failures keep the client's own message.
namespace fetch_failure {
inline constexpr std::string_view kTooLarge = "answer too large";
inline constexpr std::string_view kRefused = "connection refused";
inline constexpr std::string_view kCannotConnect = "cannot connect";
inline constexpr std::string_view kUnknownHost = "unknown host";
inline constexpr std::string_view kTimedOut = "timed out";
inline constexpr std::string_view kNotAnAddress = "not a web address";
}  // namespace fetch_failure

// A GET of an address within a time-out (zero: none); the callers pick the client.
using HttpFetch = std::function<Result<HttpResponse>(const std::string& address, std::chrono::milliseconds timeout)>;

}  // namespace orvane
