// Starting programs the user asked for: detached commands, the browser and the file manager.
// Every program gets its arguments as a vector; nothing passes through a shell.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/platform.h"

extern char** environ;

namespace orvane::platform {

namespace {

// The desktop's opener for addresses and folders.
constexpr const char* kOpener = "xdg-open";

// xdg-open returns once the browser has the address, unless it had to start the browser in
// the foreground; then the item would stay busy for as long as the browser runs.
constexpr std::chrono::seconds kOpenerWait{5};

struct SpawnAttributes {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};
  SpawnAttributes() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnAttributes() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

Result<pid_t> spawnDetached(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return Error{"no program to start"};
  SpawnAttributes spawn;
  int err = posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
  if (err == 0) err = posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
  if (err == 0) err = posix_spawn_file_actions_adddup2(&spawn.actions, 1, 2);
  // Our sockets (the bus, requests in flight) are none of the child's business.
  if (err == 0) err = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);

  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);  // we ignore it; the child should not inherit that
  if (err == 0) err = posix_spawnattr_setsigmask(&spawn.attr, &none);
  if (err == 0) err = posix_spawnattr_setsigdefault(&spawn.attr, &defaults);
  // Its own session: a signal meant for the server's terminal does not reach what the user started.
  if (err == 0) {
    err = posix_spawnattr_setflags(&spawn.attr,
                                   POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  }
  if (err != 0) return Error{"start " + program + ": " + std::strerror(err)};

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  err = posix_spawnp(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(), environ);
  if (err != 0) return Error{"start " + program + ": " + std::strerror(err)};
  return pid;
}

// How a child ended, filled in by the thread that collects it.
struct ChildEnd {
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<int> status;
};

// Collects exactly this child, never anyone else's, without holding up the caller.
std::shared_ptr<ChildEnd> collectInBackground(pid_t pid) {
  auto end = std::make_shared<ChildEnd>();
  try {
    std::thread([pid, end] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      std::lock_guard lock(end->mutex);
      end->status = status;
      end->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child stays a zombie until we exit, which harms nobody else.
  }
  return end;
}

}  // namespace

Result<void> StartDetached(const std::string& program, const std::vector<std::string>& args) {
  auto pid = spawnDetached(program, args);
  if (!pid) return Error{pid.error()};
  collectInBackground(*pid);
  return {};
}

Result<void> OpenAddress(const std::string& address) {
  auto pid = spawnDetached(kOpener, {address});
  if (!pid) return Error{pid.error()};
  auto end = collectInBackground(*pid);
  std::unique_lock lock(end->mutex);
  if (!end->ended.wait_for(lock, kOpenerWait, [&] { return end->status.has_value(); })) {
    return {};  // still running: it has the address
  }
  if (!WIFEXITED(*end->status) || WEXITSTATUS(*end->status) != 0) {
    return Error{std::string(kOpener) + " could not open " + address};
  }
  return {};
}

Result<void> OpenFolder(const std::string& path) {
  const std::string line = std::string(kOpener) + "  -  " + path + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  // xdg-open takes a leading "-" for an option and knows no "--"; a folder may be named so.
  return StartDetached(kOpener, {path.starts_with('-') ? "./" + path : path});
}

}  // namespace orvane::platform
