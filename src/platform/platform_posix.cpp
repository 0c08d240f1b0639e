#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace orvane::platform {

namespace {

Error systemError(std::string_view op, const std::string& path, int err) {
  return Error{std::string(op) + " " + path + ": " + std::strerror(err)};
}

// Closes a descriptor on every path out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Result<void> makeDirectories(const std::string& path) {
  // Create each missing level from the top down.
  for (std::size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    const std::string level = path.substr(0, pos);
    if (!level.empty() && ::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
      return systemError("mkdir", level, errno);
    }
    if (pos == std::string::npos) break;
  }
  return {};
}

}  // namespace

Result<User> CurrentUser() {
  const uid_t uid = ::geteuid();
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  const int err = ::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found);
  if (found == nullptr) {
    return Error{"user: unknown userid " + std::to_string(uid) + (err != 0 ? std::string(": ") + std::strerror(err) : "")};
  }
  User user{pw.pw_name, pw.pw_dir ? pw.pw_dir : ""};
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') user.home = home;
  while (user.home.size() > 1 && user.home.back() == '/') user.home.pop_back();
  return user;
}

std::string ConfigRoot(const User& user) {
  // Relative values are to be ignored, as the XDG base directory rules say.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    std::string root = xdg;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
  }
  return user.home + "/.config";
}

std::string ProgramPath() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

Result<void> EnsureDirectory(const std::string& path) {
  if (DIR* dir = ::opendir(path.c_str()); dir != nullptr) {
    ::closedir(dir);
    return {};
  }
  if (errno != ENOENT) return systemError("open", path, errno);
  return makeDirectories(path);
}

Result<std::string> ReadFile(const std::string& path, ReadOutcome* outcome) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (outcome != nullptr) outcome->missing = errno == ENOENT;
    return systemError("open", path, errno);
  }
  std::string content;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("read", path, errno);
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  return content;
}

Result<void> WriteFileAtomic(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  {
    Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (file.fd < 0) return systemError("open", temp, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::unlink(temp.c_str());
        return systemError("write", temp, err);
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(file.fd) != 0) {
      const int err = errno;
      ::unlink(temp.c_str());
      return systemError("sync", temp, err);
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return systemError("rename", temp, err);
  }
  return {};
}

std::int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetListenerOptions(std::intptr_t socket) {
  // SO_REUSEADDR lets a restarted server take its port from TIME_WAIT; SO_REUSEPORT, which the
  // HTTP library would set, would let two servers share one port.
  int yes = 1;
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

bool LastErrorIsAddressInUse() { return errno == EADDRINUSE; }

// ---- folders, for the file picker ----

PathInfo InspectPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return {errno == ENOENT ? PathInfo::Kind::Missing : PathInfo::Kind::NotOpened, {}};
  }
  // Opening a device can act on it (a watchdog starts counting, a tape rewinds) and opening a
  // pipe can wait for ever, so only folders and plain files are opened.
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return {PathInfo::Kind::File, {}};
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0);
  Fd file{::open(path.c_str(), flags)};
  if (file.fd < 0) return {errno == ENOENT ? PathInfo::Kind::Missing : PathInfo::Kind::NotOpened, {}};
  if (::fstat(file.fd, &st) != 0) return {PathInfo::Kind::NoInfo, std::strerror(errno)};
  return {S_ISDIR(st.st_mode) ? PathInfo::Kind::Folder : PathInfo::Kind::File, {}};
}

Result<std::vector<FolderEntry>> ListDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return systemError("opendir", path, errno);
  std::vector<FolderEntry> entries;
  errno = 0;
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = item->d_type == DT_DIR;
    if (item->d_type == DT_LNK || item->d_type == DT_UNKNOWN) {
      struct stat st {};
      isFolder = ::fstatat(::dirfd(dir), item->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({std::string(name), isFolder});
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return systemError("readdir", path, err);
  return entries;
}

Result<std::vector<std::string>> Drives() { return std::vector<std::string>{"/"}; }

}  // namespace orvane::platform
