/*
 * Forks a child that switches to nobody, runs the caller's work and sends its text back over a
 * pipe. The constructor starts it and keeps the read end. Finish drains the pipe and collects the
 * child, and the destructor kills one that was not finished.
 */
#include "support/nobody.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace orvane::testing {

namespace {

constexpr id_t kNobody = 65534;
constexpr int kCannotSwitch = 3;

}  // namespace

AsNobody::AsNobody(const std::function<void(int out)>& work) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::close(pipeEnds[0]);
    // Groups first: once the uid is dropped, nothing may be changed any more.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(kCannotSwitch);
    work(pipeEnds[1]);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  out_ = pipeEnds[0];
}

AsNobody::~AsNobody() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

// Reads to end of file before waiting: a child with more text than the pipe holds would otherwise
// block and never exit.
std::optional<std::string> AsNobody::Finish() {
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out_, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Already collected, so the destructor must not signal a pid the system may have reused.
  pid_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotSwitch) return std::nullopt;
  return text;
}

}  // namespace orvane::testing
