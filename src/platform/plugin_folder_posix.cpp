/*
 * Judges plugin files by their stat data and watches a folder through inotify. A watch owns one
 * thread that sleeps in poll on two descriptors: the inotify one, and an eventfd whose only use is
 * to end the thread. A first event starts a quiet interval, and the callback runs once that
 * interval passes without another event.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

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

std::string StrictModesProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::string("cannot be read: ") + std::strerror(errno);
  if (st.st_uid != ::geteuid()) return "belongs to another user";
  // Mode 0755 passes; 0775 is refused for its group write bit.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "may be changed by other users";
  return {};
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
