// Ending on request on POSIX systems: one thread takes the end signals with sigwait.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace orvane::platform {

Result<void> EndOnRequest(std::function<void()> onEnd) {
  sigset_t signals;
  ::sigemptyset(&signals);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&signals, sig);
  // Threads started later inherit the mask, so no other thread is ever interrupted by them.
  sigset_t before;
  if (const int err = ::pthread_sigmask(SIG_BLOCK, &signals, &before); err != 0) {
    return Error{std::string("block the end signals: ") + std::strerror(err)};
  }
  try {
    std::thread([signals, onEnd = std::move(onEnd)] {
      int taken = 0;
      while (::sigwait(&signals, &taken) != 0) {
      }
      onEnd();
      std::fflush(nullptr);
      // Other threads still run: exit() would destroy what they use.
      std::_Exit(0);
    }).detach();
  } catch (const std::system_error& e) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return Error{std::string("wait for the end signals: ") + e.what()};
  }
  return {};
}

}  // namespace orvane::platform
