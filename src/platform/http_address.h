#pragma once
// Which web client serves an address. Requests to this machine's own loopback over plain http (the
// server's liveness, description and self-check addresses, the example feed) go through the small
// built-in client; everything else through libcurl, loaded only when first needed, because its TLS
// stack costs every resident process several megabytes.

#include <optional>
#include <string>

namespace orvane::platform {

struct LoopbackTarget {
  std::string host;  // "127.x.y.z", "localhost" or "::1"
  int port = 80;
  std::string target;  // path and query, as sent on the request line
};

// The loopback target of an http address, or nothing when the address is anything else or is
// written in a way the built-in client does not read exactly as libcurl would (user information,
// characters that need encoding).
std::optional<LoopbackTarget> LoopbackHttpTarget(const std::string& url);

}  // namespace orvane::platform
