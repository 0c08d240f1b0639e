// Address rules that are the same on every system; only the headers differ.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <algorithm>

#include "platform/platform.h"

namespace orvane::platform {

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  // Text that is neither address form, such as a host name, is not loopback.
  if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return false;
  static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  const auto* bytes = reinterpret_cast<const unsigned char*>(&v6);
  if (std::equal(bytes, bytes + 16, kLoopback)) return true;
  return std::equal(bytes, bytes + 12, kMapped) && bytes[12] == 127;
}

}  // namespace orvane::platform
