// Launching on POSIX systems: posix_spawn with an argument vector, and children collected by
// waiting on their own pid only, never on any child.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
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

  Result<int> collect();  // the raw wait status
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
  if (const auto* given = std::get_if<StreamHandle>(&stream))
    return ::posix_spawn_file_actions_adddup2(actions, *given, fd);
  return 0;
}

}  // namespace

Result<int> Process::Impl::collect() {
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
  return status;
}

Result<int> Process::Impl::wait() {
  auto raw = collect();
  if (!raw) return raw;
  return outcome(pid, *raw);
}

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

namespace {

// Where the child finds a program file given open: the descriptor after standard error.
constexpr int kProgramFd = 3;
constexpr const char* kProgramPath = "/proc/self/fd/3";

// A script's interpreter opens the script again by the name it is given, and plugins find
// what lies beside them through "$0": a script runs by the real path of its open file, which
// the check found that nobody but this user and root may change, and binaries by the
// descriptor itself. Empty for a binary, or when that path no longer names the open file
// (replaced since), which then runs by its descriptor too.
std::string scriptPathOf(int programFile) {
  // The descriptor may be a bare reference to the file (O_PATH): its head is read through a
  // descriptor of its own.
  const std::string link = "/proc/self/fd/" + std::to_string(programFile);
  char head[2] = {};
  const int reading = ::open(link.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (reading < 0) return {};
  const bool script = ::pread(reading, head, sizeof head, 0) == sizeof head && head[0] == '#' && head[1] == '!';
  ::close(reading);
  if (!script) return {};
  char path[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path || path[0] != '/') return {};
  std::string named(path, static_cast<std::size_t>(length));
  struct stat open {};
  struct stat there {};
  if (::fstat(programFile, &open) != 0 || ::stat(named.c_str(), &there) != 0 || open.st_dev != there.st_dev ||
      open.st_ino != there.st_ino) {
    return {};
  }
  return named;
}

// What posix_spawn needs for a child as `options` say, made ready in advance: starting it
// allocates nothing, so the forked copy that supervises a run may start it too.
class Spawn {
 public:
  explicit Spawn(const LaunchOptions& options)
      : options_(options),
        script_(options.programFile >= 0 ? scriptPathOf(static_cast<int>(options.programFile)) : "") {
    argv_.reserve(options.args.size() + 2);
    argv_.push_back(const_cast<char*>(options_.program.c_str()));
    for (const auto& arg : options_.args) argv_.push_back(const_cast<char*>(arg.c_str()));
    argv_.push_back(nullptr);
    if (!options.environment.empty()) prepareEnvironment();
    if ((error_ = ::posix_spawn_file_actions_init(&actions_)) != 0) return;
    if ((error_ = ::posix_spawnattr_init(&attr_)) != 0) {
      ::posix_spawn_file_actions_destroy(&actions_);
      return;
    }
    ready_ = true;
    // Signals we block or ignore (SIGPIPE) would otherwise stay blocked or ignored in the child.
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.detached) flags |= POSIX_SPAWN_SETSID;
    error_ = setStream(&actions_, STDIN_FILENO, options.input);
    if (error_ == 0) error_ = setStream(&actions_, STDOUT_FILENO, options.output);
    if (error_ == 0) error_ = setStream(&actions_, STDERR_FILENO, options.error);
    const bool byDescriptor = options.programFile >= 0 && script_.empty();
    if (error_ == 0 && byDescriptor) {
      error_ = ::posix_spawn_file_actions_adddup2(&actions_, static_cast<int>(options.programFile), kProgramFd);
    }
    if (error_ == 0 && !options.folder.empty()) {
      error_ = ::posix_spawn_file_actions_addchdir_np(&actions_, options_.folder.c_str());
    }
    // Every descriptor above standard error stays with us (our sockets, requests in flight),
    // whether or not whoever opened it asked for close-on-exec.
    const int firstClosed = byDescriptor ? kProgramFd + 1 : STDERR_FILENO + 1;
    if (error_ == 0) error_ = ::posix_spawn_file_actions_addclosefrom_np(&actions_, firstClosed);
    if (error_ == 0) error_ = ::posix_spawnattr_setsigmask(&attr_, &none);
    if (error_ == 0) error_ = ::posix_spawnattr_setsigdefault(&attr_, &all);
    if (error_ == 0) error_ = ::posix_spawnattr_setflags(&attr_, flags);
  }
  ~Spawn() {
    if (!ready_) return;
    ::posix_spawnattr_destroy(&attr_);
    ::posix_spawn_file_actions_destroy(&actions_);
  }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;

  // 0 or the error number of a failed start; glibc reports a failed exec (missing file, no
  // permission) as posix_spawn's own result.
  int start(pid_t& pid) const {
    if (error_ != 0) return error_;
    char* const* envp = envp_.empty() ? environ : envp_.data();
    if (!script_.empty()) return ::posix_spawn(&pid, script_.c_str(), &actions_, &attr_, argv_.data(), envp);
    if (options_.programFile >= 0) return ::posix_spawn(&pid, kProgramPath, &actions_, &attr_, argv_.data(), envp);
    return options_.searchPath ? ::posix_spawnp(&pid, options_.program.c_str(), &actions_, &attr_, argv_.data(), envp)
                               : ::posix_spawn(&pid, options_.program.c_str(), &actions_, &attr_, argv_.data(), envp);
  }

 private:
  // Ours, less the names the options set, then theirs.
  void prepareEnvironment() {
    const auto setHere = [this](std::string_view entry) {
      const auto name = entry.substr(0, entry.find('='));
      return std::any_of(options_.environment.begin(), options_.environment.end(),
                         [name](const auto& added) { return added.first == name; });
    };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      if (!setHere(*e)) envp_.push_back(*e);
    }
    for (const auto& [name, value] : options_.environment) added_.push_back(name + "=" + value);
    for (auto& entry : added_) envp_.push_back(entry.data());
    envp_.push_back(nullptr);
  }

  const LaunchOptions& options_;
  const std::string script_;
  std::vector<char*> argv_;
  std::vector<std::string> added_;
  std::vector<char*> envp_;
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};
  bool ready_ = false;
  int error_ = 0;
};

int milliseconds(std::chrono::steady_clock::duration d) {
  // Rounded up, so that a wait does not end just before its deadline and wait again for nothing.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<int>::max()));
}

}  // namespace

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (name.empty() || name.find('/') != std::string::npos || path == nullptr) return {};
  for (std::string_view rest = path; !rest.empty();) {
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // An empty entry would be the current folder, which is never searched.
    if (folder.empty()) continue;
    std::string candidate = std::string(folder) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

Result<std::unique_ptr<Process>> Launch(const LaunchOptions& options) {
  if (options.program.empty()) return Error{"no program to launch"};
  pid_t pid = -1;
  if (const int err = Spawn(options).start(pid); err != 0) return launchError(options.program, err);
  auto impl = std::make_unique<Process::Impl>();
  impl->pid = pid;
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

Result<Exit> Process::WaitForExit() {
  auto raw = impl_->collect();
  if (!raw) return Error{raw.error()};
  Exit exit;
  if (WIFSIGNALED(*raw)) {
    exit.signal = WTERMSIG(*raw);
    if (const char* name = ::sigabbrev_np(exit.signal)) exit.signalName = std::string("SIG") + name;
  } else {
    exit.status = WEXITSTATUS(*raw);
  }
  return exit;
}

std::optional<Result<int>> Process::WaitFor(std::chrono::milliseconds limit) {
  int ended = -1;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->reaped) {
      // Opened while nobody can collect the child, so that the pid is surely still ours; it
      // turns readable once the child has ended.
      ended = ::pidfd_open(impl_->pid, 0);
      if (ended < 0)
        return Result<int>(Error{"wait for process " + std::to_string(impl_->pid) + ": " + std::strerror(errno)});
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

namespace {

// What the supervisor of a run tells the runner: how the program ended, or which step failed.
struct RunReport {
  enum Step : int { kEnded, kLaunch, kWait } step = kEnded;
  int error = 0;  // the error number of a failed step
  pid_t pid = -1;
  int status = 0;  // the wait status, once ended
};

// Sends SIGKILL to every child of this (single-threaded) process; false when they cannot be
// listed.
bool killChildren() {
  const int list = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
  if (list < 0) return false;
  char buffer[4096];
  pid_t pid = 0;
  ssize_t n;
  while ((n = ::read(list, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] >= '0' && buffer[i] <= '9') {
        pid = pid * 10 + (buffer[i] - '0');
      } else if (pid != 0) {
        ::kill(pid, SIGKILL);
        pid = 0;
      }
    }
  }
  if (pid != 0) ::kill(pid, SIGKILL);
  ::close(list);
  return true;
}

// The forked copy that supervises one run. As the subreaper of the program, it inherits every
// descendant whose parent ends, setsid or not, and so can end them all: once the program has
// ended, or once the runner closes `control` (time-out, too much output, or the runner gone).
// Runs in a fork of a threaded process: system calls and the prepared Spawn only.
[[noreturn]] void superviseRun(const Spawn& spawn, int output, int error, int control, int report, int program) {
  // Nothing of the runner's other descriptors stays open here, another run's output least of all.
  int keep[] = {output, error, control, report, program};
  std::sort(std::begin(keep), std::end(keep));
  unsigned first = STDERR_FILENO + 1;
  for (const int fd : keep) {
    if (fd < 0) continue;
    if (static_cast<unsigned>(fd) > first) ::close_range(first, static_cast<unsigned>(fd) - 1, 0);
    first = static_cast<unsigned>(fd) + 1;
  }
  ::close_range(first, ~0U, 0);
  // A runner that is gone must not take us with it before we have cleaned up.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  RunReport ran;
  if (const int err = spawn.start(ran.pid); err != 0) {
    ran.step = RunReport::kLaunch;
    ran.error = err;
  }
  ::close(output);
  if (error >= 0) ::close(error);
  if (program >= 0) ::close(program);
  if (ran.step == RunReport::kEnded) {
    const int ended = ::pidfd_open(ran.pid, 0);
    if (ended < 0) {
      ran.step = RunReport::kWait;
      ran.error = errno;
    }
    pollfd watched[2] = {{control, POLLIN, 0}, {ended, POLLIN, 0}};
    while (ended >= 0 && watched[0].revents == 0 && watched[1].revents == 0) {
      if (::poll(watched, 2, -1) < 0 && errno != EINTR) {
        ran.step = RunReport::kWait;
        ran.error = errno;
        break;
      }
    }
    if (watched[1].revents != 0) {
      while (::waitpid(ran.pid, &ran.status, 0) < 0 && errno == EINTR) {
      }
    } else {
      ::kill(ran.pid, SIGKILL);  // the runner gave up; even if its children cannot be listed
    }
  }
  (void)!::write(report, &ran, sizeof ran);
  // Kill our children and collect one, again and again: the children of one that ends become
  // ours, until nobody is left. Only this process's own children are waited for here.
  for (;;) {
    if (!killChildren()) break;
    if (::waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) break;
  }
  ::_exit(0);
}

}  // namespace

Result<ProgramOutput> RunToEnd(const ProgramAndArguments& command, const RunOptions& options) {
  const auto& [program, args] = command;
  int programFile = static_cast<int>(options.programFile);
  if (program.empty()) {
    if (programFile >= 0) ::close(programFile);
    return Error{"no program to launch"};
  }
  // The program's output and error, the runner's hold on the supervisor, and the supervisor's report.
  int output[2] = {-1, -1};
  int error[2] = {-1, -1};
  int control[2] = {-1, -1};
  int report[2] = {-1, -1};
  const auto closeAll = [&] {
    for (const int fd :
         {output[0], output[1], error[0], error[1], control[0], control[1], report[0], report[1], programFile}) {
      if (fd >= 0) ::close(fd);
    }
    programFile = -1;
  };
  if (::pipe2(output, O_CLOEXEC) != 0 || (options.keepError && ::pipe2(error, O_CLOEXEC) != 0) ||
      ::pipe2(control, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    const int err = errno;
    closeAll();
    return launchError(program, err);
  }
  const LaunchOptions launch{.program = program,
                             .args = args,
                             .searchPath = true,
                             .folder = options.folder,
                             .environment = options.environment,
                             .input = NullDevice{},
                             .output = output[1],
                             .error = options.keepError ? Stream{error[1]} : Stream{NullDevice{}},
                             .programFile = programFile};
  const Spawn spawn(launch);
  const pid_t supervisor = ::fork();
  if (supervisor == 0) superviseRun(spawn, output[1], error[1], control[0], report[1], programFile);
  const int forkErr = errno;
  for (int* fd : {&output[1], &error[1], &control[0], &report[1], &programFile}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
  if (supervisor < 0) {
    closeAll();
    return launchError(program, forkErr);
  }

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  ProgramOutput result;
  RunReport ran;
  std::size_t reported = 0;
  std::string failure;
  pollfd watched[3] = {{output[0], POLLIN, 0}, {report[0], POLLIN, 0}, {error[0], POLLIN, 0}};
  // Until the output has ended and the supervisor too, which ends once the program has ended
  // and everything it left running is gone.
  while (failure.empty() && (watched[0].fd >= 0 || watched[1].fd >= 0 || watched[2].fd >= 0)) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      failure = "timed out after " + std::to_string(options.timeout.count()) + " s";
      break;
    }
    const int ready = ::poll(watched, 3, milliseconds(left));
    if (ready < 0 && errno != EINTR) failure = std::string("wait for output: ") + std::strerror(errno);
    if (ready <= 0) continue;
    if (watched[1].revents != 0) {
      auto* into = reinterpret_cast<char*>(&ran) + reported;
      const ssize_t n = reported < sizeof ran ? ::read(report[0], into, sizeof ran - reported) : 0;
      if (n == 0 || (n < 0 && errno != EINTR)) watched[1].fd = -1;
      if (n > 0) reported += static_cast<std::size_t>(n);
    }
    char buffer[16384];
    if (watched[2].revents != 0) {
      const ssize_t n = ::read(error[0], buffer, sizeof buffer);
      if (n == 0 || (n < 0 && errno != EINTR)) watched[2].fd = -1;
      if (n > 0 && result.error.size() < kErrorKept) {
        result.error.append(buffer, std::min(static_cast<std::size_t>(n), kErrorKept - result.error.size()));
      }
    }
    if (watched[0].revents == 0) continue;
    const ssize_t n = ::read(output[0], buffer, sizeof buffer);
    if (n < 0 && errno != EINTR) failure = std::string("read output: ") + std::strerror(errno);
    if (n == 0) watched[0].fd = -1;
    if (n <= 0) continue;
    if (options.onOutput) {
      options.onOutput(std::string_view(buffer, static_cast<std::size_t>(n)));
    } else if (result.output.size() + static_cast<std::size_t>(n) > kProgramOutputLimit) {
      failure = "output too large";
    } else {
      result.output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Closing our hold ends the run: the supervisor ends what is left, the program included.
  closeAll();
  while (::waitpid(supervisor, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (!failure.empty()) return Error{failure};
  if (reported != sizeof ran) return Error{"the supervisor of " + program + " failed"};
  if (ran.step == RunReport::kLaunch) return launchError(program, ran.error);
  if (ran.step == RunReport::kWait) {
    return Error{"wait for process " + std::to_string(ran.pid) + ": " + std::strerror(ran.error)};
  }
  auto code = outcome(ran.pid, ran.status);
  if (!code) return Error{code.error()};
  result.status = *code;
  return result;
}

}  // namespace orvane::platform
