#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/platform.h"
#include "platform/plugin_folder.h"

namespace orvane::platform {

namespace {

// Changes often come in bursts (an editor writes a temporary file and renames it); one scan
// after the burst sees the end result.
constexpr int kQuietMs = 150;

class InotifyWatch final : public FolderWatch {
 public:
  InotifyWatch(int inotify, int stop, std::function<void()> onChange)
      : inotify_(inotify), stop_(stop), thread_([this, onChange = std::move(onChange)] { run(onChange); }) {}

  ~InotifyWatch() override {
    const std::uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof one);
    // Joining also waits out a callback in progress. The descriptors are closed only afterwards,
    // because the thread polls them until it ends.
    thread_.join();
    ::close(inotify_);
    ::close(stop_);
  }

 private:
  // Waits for events; true when some arrived, false when asked to stop.
  bool wait(int timeoutMs, bool& timedOut) {
    std::array<pollfd, 2> fds{{{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}}};
    timedOut = false;
    for (;;) {
      const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
      if (ready < 0 && errno == EINTR) continue;
      // Stop is looked at before the events, so a change that arrives together with it is dropped.
      if (ready < 0 || (fds[1].revents & POLLIN) != 0) return false;
      timedOut = ready == 0;
      if (!timedOut) drain();
      return true;
    }
  }

  void drain() {
    // What the events say doesn't matter, only that they came. The descriptor is non-blocking, so
    // read fails once the queue is empty and ends the loop; events left unread would make the next
    // poll return at once.
    alignas(inotify_event) std::array<char, 4096> buffer;
    while (::read(inotify_, buffer.data(), buffer.size()) > 0) {
    }
  }

  void run(const std::function<void()>& onChange) {
    bool timedOut = false;
    while (wait(-1, timedOut)) {
      // Each event restarts the interval: events at 0, 100 and 200 ms give one call at about 350
      // ms.
      do {
        if (!wait(kQuietMs, timedOut)) return;
      } while (!timedOut);
      onChange();
    }
  }

  int inotify_;
  int stop_;
  // Declared last, so that both descriptors are set before the thread starts to use them.
  std::thread thread_;
};

}  // namespace

bool MayRunAsPlugin(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

namespace {

using RealPath = std::unique_ptr<char, decltype(&std::free)>;

// Where the walk of `real` begins: the user's home folder when it lies there, else the root.
// Above the home folder lie the system's folders, root's to keep, as OpenSSH's check of a
// user's files takes them; inside a user namespace they even show as nobody's, which refused
// every plugin there. The home folder itself is checked like the rest.
std::string_view walkStart(std::string_view real, const std::string& home) {
  if (home.size() <= 1 || !real.starts_with(home) || (real.size() > home.size() && real[home.size()] != '/')) {
    return "/";
  }
  return real.substr(0, home.size());
}

// `path`'s real path walked from the root or the home folder, one entry at a time and never
// through a link, each checked as StrictModesProblem says: the descriptor (O_PATH) of its last
// entry, or why not.
Result<int> openChecked(const std::string& path) {
  const RealPath real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return Error{std::string("cannot be read: ") + std::strerror(errno)};
  const std::string_view walk = real.get();
  const auto user = CurrentUser();
  const RealPath home(user ? ::realpath(user->home.c_str(), nullptr) : nullptr, &std::free);
  const std::string from(walkStart(walk, home ? home.get() : ""));
  int at = ::open(from.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // `at` is the entry that ends before `start`.
  for (std::size_t start = from == "/" ? 1 : from.size() + 1;;) {
    struct stat st {};
    if (at < 0 || ::fstat(at, &st) != 0) {
      const std::string reason = std::string("cannot be read: ") + std::strerror(errno);
      if (at >= 0) ::close(at);
      return Error{reason};
    }
    const bool last = start >= walk.size();
    const std::string folder(walk.substr(0, std::max<std::size_t>(start - 1, 1)));
    std::string problem;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      problem = last ? "belongs to another user" : "lies in " + folder + ", which belongs to another user";
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (last || (st.st_mode & S_ISVTX) == 0)) {
      problem = last ? "may be changed by other users" : "lies in " + folder + ", which other users may change";
    }
    if (!problem.empty() || last) {
      if (problem.empty()) return at;
      ::close(at);
      return Error{problem};
    }
    const std::size_t end = std::min(walk.find('/', start), walk.size());
    const int next =
        ::openat(at, std::string(walk.substr(start, end - start)).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int err = errno;
    ::close(at);
    at = next;
    errno = err;
    start = end + 1;
  }
}

}  // namespace

std::string StrictModesProblem(const std::string& path) {
  auto opened = openChecked(path);
  if (!opened) return opened.error();
  ::close(*opened);
  return {};
}

Result<CheckedFile> CheckedFile::Open(const std::string& path) {
  auto opened = openChecked(path);
  if (!opened) return Error{opened.error()};
  return CheckedFile(*opened);
}

CheckedFile::~CheckedFile() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

Result<std::string> ReadValuesFile(const std::string& path, std::size_t limit) {
  // Non-blocking, so that a FIFO put there cannot hold the reader before it is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    if (errno == ELOOP) return Error{"is a link"};
    return Error{std::string("cannot be read: ") + std::strerror(errno)};
  }
  std::string text;
  std::string problem;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    problem = std::string("cannot be read: ") + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "is not a plain file";
  } else if (st.st_uid != ::geteuid()) {
    problem = "belongs to another user";
  } else if (static_cast<std::uintmax_t>(st.st_size) > limit) {
    problem = "is larger than " + std::to_string(limit / 1024) + " KiB";
  } else {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) problem = std::string("cannot be read: ") + std::strerror(errno);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    text.resize(done);
  }
  ::close(fd);
  if (!problem.empty()) return Error{problem};
  return text;
}

std::string ChangeStamp(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_mode);
}

Result<std::unique_ptr<FolderWatch>> FolderWatch::Start(const std::string& folder, std::function<void()> onChange) {
  const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) return Error{std::string("inotify_init1: ") + std::strerror(errno)};
  constexpr std::uint32_t kEvents =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
  if (::inotify_add_watch(inotify, folder.c_str(), kEvents) < 0) {
    // Saved first, since close may overwrite errno.
    const int err = errno;
    ::close(inotify);
    return Error{"inotify_add_watch " + folder + ": " + std::strerror(err)};
  }
  const int stop = ::eventfd(0, EFD_CLOEXEC);
  if (stop < 0) {
    const int err = errno;
    ::close(inotify);
    return Error{std::string("eventfd: ") + std::strerror(err)};
  }
  return std::unique_ptr<FolderWatch>(new InotifyWatch(inotify, stop, std::move(onChange)));
}

}  // namespace orvane::platform
