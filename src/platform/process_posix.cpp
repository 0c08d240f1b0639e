#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/spawn_posix.h"

namespace orvane::platform {

struct Process::Impl {
  pid_t pid = -1;
  std::mutex mutex;
  std::condition_variable collected;
  // Only one thread at a time sits in waitid: once the child is collected its pid may belong
  // to someone else, so nobody may start waiting on it after that.
  bool waiting = false;
  bool reaped = false;  // the pid is released; never signal it again
  int status = 0;
  std::string failure;  // set when the child could not be collected
};

namespace {

Error spawnError(const std::string& program, int err) {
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

// Every descriptor above standard error stays with us, whether or not whoever opened it asked
// for close-on-exec.
int closeInheritedDescriptors(posix_spawn_file_actions_t* actions) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  return ::posix_spawn_file_actions_addclosefrom_np(actions, 3);
#else
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return errno;
  int err = 0;
  while (const dirent* e = ::readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    if (fd > 2 && fd != ::dirfd(dir) && err == 0) err = ::posix_spawn_file_actions_addclose(actions, fd);
  }
  ::closedir(dir);
  return err;
#endif
}

}  // namespace

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<pid_t> Spawn(const std::string& program, const std::vector<std::string>& args, int output) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (int err = ::posix_spawn_file_actions_init(&actions); err != 0) return spawnError(program, err);
  posix_spawnattr_t attr;
  if (int err = ::posix_spawnattr_init(&attr); err != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return spawnError(program, err);
  }
  // Signals we block or ignore would otherwise stay blocked or ignored in the child.
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  int err = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (err == 0 && output >= 0) err = ::posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  if (err == 0) err = closeInheritedDescriptors(&actions);
  if (err == 0) err = ::posix_spawnattr_setsigmask(&attr, &none);
  if (err == 0) err = ::posix_spawnattr_setsigdefault(&attr, &all);
  if (err == 0) err = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // glibc reports a failed exec (missing file, no permission) as posix_spawn's own result.
  if (err == 0) err = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return spawnError(program, err);
  return pid;
}

Result<std::unique_ptr<Process>> Process::Launch(const std::string& program, const std::vector<std::string>& args) {
  auto pid = Spawn(program, args, -1);
  if (!pid) return Error{pid.error()};
  auto impl = std::make_unique<Impl>();
  impl->pid = *pid;
  return std::unique_ptr<Process>(new Process(std::move(impl)));
}

Process::~Process() {
  // Nobody will wait for it any more: kill it rather than leave it running unsupervised, and
  // collect it so that it does not stay behind as a zombie. Killing one that already ended is
  // harmless, since it is not collected yet.
  std::lock_guard lock(impl_->mutex);
  if (impl_->reaped) return;
  ::kill(impl_->pid, SIGKILL);
  int status = 0;
  while (::waitpid(impl_->pid, &status, 0) < 0 && errno == EINTR) {
  }
}

Result<int> Process::Wait() {
  Impl& p = *impl_;
  std::unique_lock lock(p.mutex);
  while (!p.reaped) {
    if (p.waiting) {
      p.collected.wait(lock);
      continue;
    }
    p.waiting = true;
    lock.unlock();
    // Wait without collecting, so that the pid stays ours until we hold the lock.
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOWAIT);
    } while (rc != 0 && errno == EINTR);
    const int waitErr = errno;
    lock.lock();
    p.waiting = false;
    if (rc == 0) {
      pid_t got;
      do {
        got = ::waitpid(p.pid, &p.status, 0);
      } while (got < 0 && errno == EINTR);
      if (got < 0) p.failure = "collect process " + std::to_string(p.pid) + ": " + std::strerror(errno);
      p.reaped = true;
    } else if (waitErr == ECHILD) {
      // Collected behind our back (SIGCHLD ignored, or someone waited for any child).
      p.failure = "wait for process " + std::to_string(p.pid) + ": " + std::strerror(waitErr);
      p.reaped = true;
    } else {
      p.collected.notify_all();
      return Error{"wait for process " + std::to_string(p.pid) + ": " + std::strerror(waitErr)};
    }
    p.collected.notify_all();
  }
  if (!p.failure.empty()) return Error{p.failure};
  return outcome(p.pid, p.status);
}

void Process::Kill() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->reaped) ::kill(impl_->pid, SIGKILL);
}

std::int64_t Process::Id() const { return impl_->pid; }

}  // namespace orvane::platform
