#pragma once
// Helpers for tests that launch the fake tray program: its launch log, and what runs below us.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

// One line of the fake tray program's log: who started, with which argv.
struct Launch {
  pid_t pid = 0;
  std::vector<std::string> argv;
};

inline std::vector<Launch> readLaunches(const std::filesystem::path& log) {
  std::vector<Launch> launches;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("fds ")) continue;
    Launch launch;
    std::istringstream fields(line);
    std::string field;
    std::getline(fields, field, '\t');
    launch.pid = static_cast<pid_t>(std::atol(field.c_str()));
    while (std::getline(fields, field, '\t')) launch.argv.push_back(field);
    // An empty last argument leaves no field behind the final tab.
    if (!line.empty() && line.back() == '\t') launch.argv.emplace_back();
    launches.push_back(std::move(launch));
  }
  return launches;
}

// Gone for good: not running and collected (a zombie still counts as present).
inline bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// /proc/<pid>/stat, or empty once the process is gone (reading it may fail half-way then).
inline std::string procStat(pid_t pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[1024];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Ended but not yet collected.
inline bool isZombie(pid_t pid) {
  const std::string stat = procStat(pid);
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.substr(close + 2, 1) == "Z";
}

// Runs no more: ended, whether or not whoever adopted it has collected it yet.
inline bool stopped(pid_t pid) { return gone(pid) || isZombie(pid); }

// Processes whose parent is this test program, zombies included.
inline std::vector<pid_t> ourChildren() {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    if (pid <= 0) continue;
    const std::string stat = procStat(pid);
    // "pid (name) state ppid ...": the name may hold anything, so read from its last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid()) children.push_back(pid);
  }
  ::closedir(proc);
  return children;
}

// Polls until `done` holds; false after a deadline that only a hang can reach.
template <class Pred>
bool eventually(Pred done, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace orvane::testing
