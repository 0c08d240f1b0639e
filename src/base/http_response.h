#pragma once
// What a web request brings back, shared by the clients that make it and the code that reads it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "base/result.h"

namespace orvane {

struct HttpResponse {
  long status = 0;
  std::string body;
};

// A longer body fails the fetch ("answer too large"): a feed is a small document, and a resident
// process must not hold whatever a server sends.
inline constexpr std::size_t kFetchBodyLimit = std::size_t{1} << 20;

// A GET of an address within a time-out (zero: none); the callers pick the client.
using HttpFetch = std::function<Result<HttpResponse>(const std::string& address, std::chrono::milliseconds timeout)>;

}  // namespace orvane
