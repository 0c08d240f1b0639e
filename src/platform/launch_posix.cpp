// Launching on POSIX systems: posix_spawn with an argument vector, and children collected by
// waiting on their own pid only, never on any child.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/launch.h"

// glibc 2.36 declares pidfd_open without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace orvane::platform {

struct Process::Impl {
  pid_t pid = -1;
  bool detached = false;
  std::mutex mutex;
  std::condition_variable collected;
  // Only one thread at a time sits in waitid: once the child is collected its pid may belong
  // to someone else, so nobody may start waiting on it after that.
  bool waiting = false;
  bool reaped = false;  // the pid is released; never signal it again
  int status = 0;
  std::string failure;  // set when the child could not be collected

  Result<int> wait();
};

namespace {

Error launchError(const std::string& program, int err) {
  return Error{"launch " + program + ": " + std::strerror(err)};
}

Result<int> outcome(pid_t pid, int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = ::sigdescr_np(sig);
    return Error{"process " + std::to_string(pid) + " ended by signal " + std::to_string(sig) +
                 (name != nullptr ? std::string(" (") + name + ")" : "")};
  }
  return Error{"process " + std::to_string(pid) + " ended with status " + std::to_string(status)};
}

// Points standard stream `fd` of the child where `stream` says.
int setStream(posix_spawn_file_actions_t* actions, int fd, const Stream& stream) {
  if (std::holds_alternative<NullDevice>(stream)) {
    return ::posix_spawn_file_actions_addopen(actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  if (const auto* given = std::get_if<StreamHandle>(&stream)) return ::posix_spawn_file_actions_adddup2(actions, *given, fd);
  return 0;
}

}  // namespace

Result<int> Process::Impl::wait() {
  std::unique_lock lock(mutex);
  while (!reaped) {
    if (waiting) {
      collected.wait(lock);
      continue;
    }
    waiting = true;
    lock.unlock();
    // Wait without collecting, so that the pid stays ours until we hold the lock.
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    const int waitErr = errno;
    lock.lock();
    waiting = false;
    if (rc == 0) {
      pid_t got;
      do {
        got = ::waitpid(pid, &status, 0);
      } while (got < 0 && errno == EINTR);
      if (got < 0) failure = "collect process " + std::to_string(pid) + ": " + std::strerror(errno);
      reaped = true;
    } else if (waitErr == ECHILD) {
      // Collected behind our back (SIGCHLD ignored, or someone waited for any child).
      failure = "wait for process " + std::to_string(pid) + ": " + std::strerror(waitErr);
      reaped = true;
    } else {
      collected.notify_all();
      return Error{"wait for process " + std::to_string(pid) + ": " + std::strerror(waitErr)};
    }
    collected.notify_all();
  }
  if (!failure.empty()) return Error{failure};
  return outcome(pid, status);
}

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

namespace {

// Starts the child as `options` say; with `ownGroup` it leads a new process group, so that
// one signal reaches everything it starts.
Result<pid_t> spawn(const LaunchOptions& options, bool ownGroup) {
  const std::string& program = options.program;
  if (program.empty()) return Error{"no program to launch"};
  std::vector<char*> argv;
  argv.reserve(options.args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int err = ::posix_spawn_file_actions_init(&actions); err != 0) return launchError(program, err);
  posix_spawnattr_t attr;
  if (int err = ::posix_spawnattr_init(&attr); err != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return launchError(program, err);
  }
  // Signals we block or ignore (SIGPIPE) would otherwise stay blocked or ignored in the child.
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.detached) flags |= POSIX_SPAWN_SETSID;
  if (ownGroup) flags |= POSIX_SPAWN_SETPGROUP;  // the group's id is the child's pid
  int err = setStream(&actions, STDIN_FILENO, options.input);
  if (err == 0) err = setStream(&actions, STDOUT_FILENO, options.output);
  if (err == 0) err = setStream(&actions, STDERR_FILENO, options.error);
  // Every descriptor above standard error stays with us (our sockets, requests in flight),
  // whether or not whoever opened it asked for close-on-exec.
  if (err == 0) err = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (err == 0) err = ::posix_spawnattr_setsigmask(&attr, &none);
  if (err == 0) err = ::posix_spawnattr_setsigdefault(&attr, &all);
  if (err == 0) err = ::posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  // glibc reports a failed exec (missing file, no permission) as posix_spawn's own result.
  if (err == 0) {
    err = options.searchPath ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                             : ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  }
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return launchError(program, err);
  return pid;
}

int milliseconds(std::chrono::steady_clock::duration d) {
  // Rounded up, so that a wait does not end just before its deadline and wait again for nothing.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<int>::max()));
}

}  // namespace

Result<std::unique_ptr<Process>> Launch(const LaunchOptions& options) {
  auto pid = spawn(options, false);
  if (!pid) return Error{pid.error()};
  auto impl = std::make_unique<Process::Impl>();
  impl->pid = *pid;
  impl->detached = options.detached;
  return std::unique_ptr<Process>(new Process(std::move(impl)));
}

Process::~Process() {
  Impl& p = *impl_;
  std::unique_lock lock(p.mutex);
  if (p.reaped) return;
  if (p.detached) {
    // It runs on; a thread of its own collects it when it ends, so that it does not stay
    // behind as a zombie.
    lock.unlock();
    try {
      std::thread([impl = std::move(impl_)] { (void)impl->wait(); }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the child stays a zombie until we exit, which harms nobody else.
    }
    return;
  }
  // Nobody will wait for it any more: kill it rather than leave it running unsupervised, and
  // collect it. Killing one that already ended is harmless, since it is not collected yet.
  ::kill(p.pid, SIGKILL);
  while (::waitpid(p.pid, &p.status, 0) < 0 && errno == EINTR) {
  }
}

Result<int> Process::Wait() { return impl_->wait(); }

std::optional<Result<int>> Process::WaitFor(std::chrono::milliseconds limit) {
  int ended = -1;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->reaped) {
      // Opened while nobody can collect the child, so that the pid is surely still ours; it
      // turns readable once the child has ended.
      ended = ::pidfd_open(impl_->pid, 0);
      if (ended < 0) return Result<int>(Error{"wait for process " + std::to_string(impl_->pid) + ": " + std::strerror(errno)});
    }
  }
  if (ended >= 0) {
    pollfd p{ended, POLLIN, 0};
    const int wait = static_cast<int>(std::min<std::int64_t>(limit.count(), std::numeric_limits<int>::max()));
    int ready;
    do {
      ready = ::poll(&p, 1, wait);
    } while (ready < 0 && errno == EINTR);
    ::close(ended);
    if (ready == 0) return std::nullopt;
  }
  return impl_->wait();
}

void Process::Kill() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->reaped) ::kill(impl_->pid, SIGKILL);
}

void Process::End(std::chrono::milliseconds) { Kill(); }

std::int64_t Process::Id() const { return impl_->pid; }

Result<ProgramOutput> RunToEnd(const ProgramAndArguments& command, std::chrono::seconds timeout) {
  const auto& [program, args] = command;
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return launchError(program, errno);
  auto spawned = spawn({.program = program,
                        .args = args,
                        .searchPath = true,
                        .input = NullDevice{},
                        .output = pipe[1],
                        .error = NullDevice{}},
                       true);
  ::close(pipe[1]);
  if (!spawned) {
    ::close(pipe[0]);
    return Error{spawned.error()};
  }
  const pid_t pid = *spawned;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ProgramOutput result;
  std::string failure;
  // Not collected before the end, so the pid stays ours and names the group until then.
  const int ended = ::pidfd_open(pid, 0);
  if (ended < 0) failure = "wait for process " + std::to_string(pid) + ": " + std::strerror(errno);
  pollfd watched[2] = {{pipe[0], POLLIN, 0}, {ended, POLLIN, 0}};
  // Until the output has ended and the program too. Once the program has ended, what it left
  // running has nothing more to say: the group goes, and what it wrote is read to the end.
  while (failure.empty() && (watched[0].fd >= 0 || watched[1].fd >= 0)) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      failure = "timed out after " + std::to_string(timeout.count()) + " s";
      break;
    }
    const int ready = ::poll(watched, 2, milliseconds(left));
    if (ready < 0 && errno != EINTR) failure = std::string("wait for output: ") + std::strerror(errno);
    if (ready <= 0) continue;
    if (watched[1].revents != 0) {
      ::kill(-pid, SIGKILL);
      watched[1].fd = -1;
    }
    if (watched[0].revents == 0) continue;
    char buffer[16384];
    const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno != EINTR) failure = std::string("read output: ") + std::strerror(errno);
    if (n == 0) watched[0].fd = -1;
    if (n <= 0) continue;
    if (result.output.size() + static_cast<std::size_t>(n) > kProgramOutputLimit) {
      failure = "output too large";
    } else {
      result.output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(pipe[0]);
  if (ended >= 0) ::close(ended);
  ::kill(-pid, SIGKILL);  // nothing of the group stays behind, the program itself included
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!failure.empty()) return Error{failure};
  auto code = outcome(pid, status);
  if (!code) return Error{code.error()};
  result.status = *code;
  return result;
}

}  // namespace orvane::platform
