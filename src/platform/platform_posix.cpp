#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/console.h"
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
    return Error{"user: unknown userid " + std::to_string(uid) +
                 (err != 0 ? std::string(": ") + std::strerror(err) : "")};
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
  // Room for the whole file at once: growing a large text step by step copied it about twice
  // over, into fresh memory each time.
  if (struct stat info{}; ::fstat(file.fd, &info) == 0 && info.st_size > 0) {
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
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

Result<void> WriteFileAtomic(const std::string& path, const std::function<void(const FileWrite& write)>& produce,
                             WriteOutcome* outcome) {
  const std::string temp = path + ".tmp";
  const auto fail = [&](std::string_view op, int err) -> Result<void> {
    ::unlink(temp.c_str());
    if (outcome != nullptr) outcome->reason = std::strerror(err);
    return systemError(op, temp, err);
  };
  {
    Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (file.fd < 0) return fail("open", errno);
    int writeError = 0;
    produce([&](std::string_view bytes) {
      std::size_t done = 0;
      while (writeError == 0 && done < bytes.size()) {
        const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (n >= 0) {
          done += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
          writeError = errno;
        }
      }
    });
    if (writeError != 0) return fail("write", writeError);
    if (::fsync(file.fd) != 0) return fail("sync", errno);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("rename", errno);
  return {};
}

std::int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void UseParentConsole() {}

void SetListenerOptions(std::intptr_t socket) {
  // SO_REUSEADDR lets a restarted server take its port from TIME_WAIT; SO_REUSEPORT, which the
  // HTTP library would set, would let two servers share one port.
  int yes = 1;
  ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

bool LastErrorIsAddressInUse() { return errno == EADDRINUSE; }

namespace {

// Fills one end of a socket-diagnostics id from a socket address; false for other families.
bool putEnd(const sockaddr_storage& address, __be16& port, __be32 (&ip)[4]) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    port = v4.sin_port;
    std::memcpy(ip, &v4.sin_addr, sizeof v4.sin_addr);
    return true;
  }
  if (address.ss_family == AF_INET6) {
    // The kernel looks an IPv4-mapped pair up among the IPv4 sockets itself.
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    port = v6.sin6_port;
    std::memcpy(ip, &v6.sin6_addr, sizeof v6.sin6_addr);
    return true;
  }
  return false;
}

// The socket the kernel finds for `id` (a connection's exact ends, or a listener's local end),
// asked through socket diagnostics; nothing when there is none or the kernel cannot be asked.
std::optional<inet_diag_msg> diagnose(int family, const inet_diag_sockid& id) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;  // one socket by its exact id, no dump
  request.body.sdiag_family = static_cast<__u8>(family);
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0U;
  request.body.id = id;
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  Fd diag{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (diag.fd < 0) return std::nullopt;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof request)) {
    return std::nullopt;
  }
  // The kernel answers before sendto returns: the socket, or an error when there is none.
  alignas(nlmsghdr) char answer[8192];
  const ssize_t length = ::recv(diag.fd, answer, sizeof answer, 0);
  if (length < 0) return std::nullopt;
  const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
  if (!NLMSG_OK(header, static_cast<unsigned>(length)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::nullopt;
  }
  return *static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
}

}  // namespace

bool PeerIsThisUser(std::intptr_t socket) {
  const int fd = static_cast<int>(socket);
  sockaddr_storage ours{};
  sockaddr_storage theirs{};
  socklen_t oursLength = sizeof ours;
  socklen_t theirsLength = sizeof theirs;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &oursLength) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirsLength) != 0 ||
      ours.ss_family != theirs.ss_family) {
    return false;
  }
  // The client's socket: its local end is our peer, its remote end is us.
  inet_diag_sockid id{};
  if (!putEnd(theirs, id.idiag_sport, id.idiag_src) || !putEnd(ours, id.idiag_dport, id.idiag_dst)) return false;
  const auto found = diagnose(ours.ss_family, id);
  // The lookup falls back to a listener on the peer's port, and sockets that no process holds
  // any more (TIME_WAIT, orphans; no inode) report uid 0: only a held socket of the connection
  // tells its owner.
  return found && found->idiag_state != TCP_LISTEN && found->idiag_inode != 0 && found->idiag_uid == ::geteuid();
}

PortHolder LoopbackPortHolder(int port) {
  // A local end alone: no connection has it, so the kernel finds the listener that a connection
  // to it would reach, one on every address or a dual-stack one included.
  inet_diag_sockid id{};
  id.idiag_sport = htons(static_cast<std::uint16_t>(port));
  id.idiag_src[0] = htonl(INADDR_LOOPBACK);
  const auto found = diagnose(AF_INET, id);
  if (!found || found->idiag_state != TCP_LISTEN) return PortHolder::None;
  return found->idiag_uid == ::geteuid() ? PortHolder::ThisUser : PortHolder::AnotherUser;
}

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
