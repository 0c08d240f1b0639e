// Which connections come from this user's own programs: asked of the kernel for the caller's
// socket, with real connections over the loopback device.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>
#include <utility>

#include "platform/platform.h"
#include "support/nobody.h"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;

// A descriptor closed on every path out.
struct Socket {
  int fd = -1;
  explicit Socket(int descriptor) : fd(descriptor) {}
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
};

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

Address addressOf(const char* text, in_port_t port) {
  Address a;
  if (std::strchr(text, ':') != nullptr) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(a.storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    ::inet_pton(AF_INET6, text, &v6.sin6_addr);
    a.length = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(a.storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &v4.sin_addr);
    a.length = sizeof v4;
  }
  return a;
}

// A listener on `address` at a port the system picks; -1 where this machine has no such address.
int listenOn(const char* address, in_port_t& port) {
  const Address a = addressOf(address, 0);
  const int fd = ::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int no = 0;
  if (a.storage.ss_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
  Address bound;
  bound.length = sizeof bound.storage;
  if (::bind(fd, a.get(), a.length) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound.storage), &bound.length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(reinterpret_cast<sockaddr_in&>(bound.storage).sin_port);  // same place in both families
  return fd;
}

int connectTo(const char* address, in_port_t port) {
  const Address a = addressOf(address, port);
  const int fd = ::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(fd, a.get(), a.length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The next connection on `listener`, or -1 when none comes within `limit`.
int acceptOne(int listener, std::chrono::milliseconds limit = 1s) {
  pollfd p{.fd = listener, .events = POLLIN, .revents = 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

struct Route {
  const char* name;
  const char* listenAddress;
  const char* dialledAddress;
};

TEST(PeerIsThisUser, AcceptsConnectionsFromOurOwnSockets) {
  constexpr Route kRoutes[] = {
      {"IPv4 loopback", "127.0.0.1", "127.0.0.1"},
      {"another loopback address", "127.0.0.2", "127.0.0.2"},
      {"IPv6 loopback", "::1", "::1"},
      {"an IPv4 caller of a dual-stack listener, seen as a mapped address", "::", "127.0.0.1"},
  };
  for (const Route& route : kRoutes) {
    SCOPED_TRACE(route.name);
    in_port_t port = 0;
    Socket listener(listenOn(route.listenAddress, port));
    if (listener.fd < 0) {
      std::cout << "no " << route.listenAddress << " here; skipped " << route.name << "\n";
      continue;
    }
    Socket caller(connectTo(route.dialledAddress, port));
    ASSERT_GE(caller.fd, 0);
    Socket served(acceptOne(listener.fd));
    ASSERT_GE(served.fd, 0);
    EXPECT_TRUE(PeerIsThisUser(served.fd));
  }
}

TEST(PeerIsThisUser, RefusesAConnectionFromAnotherUser) {
  in_port_t port = 0;
  Socket listener(listenOn("127.0.0.1", port));
  ASSERT_GE(listener.fd, 0);
  // The caller holds its connection until we close ours.
  testing::AsNobody caller([port](int) {
    const int fd = connectTo("127.0.0.1", port);
    char c;
    if (fd >= 0) (void)::read(fd, &c, 1);
  });
  Socket served(acceptOne(listener.fd));
  const bool peerIsUs = served.fd >= 0 && PeerIsThisUser(served.fd);
  ::close(std::exchange(served.fd, -1));
  if (!caller.Finish()) GTEST_SKIP() << "only root can run a caller as another user";
  EXPECT_FALSE(peerIsUs);
}

// The caller's socket lingers as a TIME_WAIT socket after it has gone, which the kernel reports
// as owned by uid 0: a server running as root must not take that as its own.
TEST(PeerIsThisUser, RefusesACallerThatHasGone) {
  in_port_t port = 0;
  Socket listener(listenOn("127.0.0.1", port));
  ASSERT_GE(listener.fd, 0);
  ::close(connectTo("127.0.0.1", port));
  Socket served(acceptOne(listener.fd));
  ASSERT_GE(served.fd, 0);
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (PeerIsThisUser(served.fd) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(PeerIsThisUser(served.fd));
}

TEST(PeerIsThisUser, RefusesASocketWithoutPeer) {
  in_port_t port = 0;
  Socket listener(listenOn("127.0.0.1", port));
  EXPECT_FALSE(PeerIsThisUser(listener.fd));
  EXPECT_FALSE(PeerIsThisUser(-1));
}

// The listener that a connection to 127.0.0.1 would reach, whatever address it took.
TEST(LoopbackPortHolder, FindsOurOwnListenersAndNoneOnceClosed) {
  for (const char* address : {"127.0.0.1", "0.0.0.0", "::"}) {
    SCOPED_TRACE(address);
    in_port_t port = 0;
    Socket listener(listenOn(address, port));
    if (listener.fd < 0) {
      std::cout << "no " << address << " here; skipped\n";
      continue;
    }
    EXPECT_EQ(LoopbackPortHolder(port), PortHolder::ThisUser);
    ::close(std::exchange(listener.fd, -1));
    EXPECT_EQ(LoopbackPortHolder(port), PortHolder::None);
  }
}

TEST(LoopbackPortHolder, NamesAListenerOfAnotherUser) {
  in_port_t reportPort = 0;
  Socket reports(listenOn("127.0.0.1", reportPort));
  ASSERT_GE(reports.fd, 0);
  // The other user's program tells its port, then holds its listener until we close our end.
  testing::AsNobody squatter([reportPort](int) {
    in_port_t port = 0;
    const int listener = listenOn("127.0.0.1", port);
    const int report = connectTo("127.0.0.1", reportPort);
    if (listener < 0 || report < 0) return;
    char c;
    if (::write(report, &port, sizeof port) == sizeof port) (void)::read(report, &c, 1);
  });
  Socket report(acceptOne(reports.fd, 10s));
  in_port_t port = 0;
  const bool told = report.fd >= 0 && ::read(report.fd, &port, sizeof port) == sizeof port;
  const PortHolder holder = told ? LoopbackPortHolder(port) : PortHolder::None;
  ::close(std::exchange(report.fd, -1));
  if (!squatter.Finish()) GTEST_SKIP() << "only root can run a program as another user";
  ASSERT_TRUE(told);
  EXPECT_EQ(holder, PortHolder::AnotherUser);
}

}  // namespace
}  // namespace orvane::platform
