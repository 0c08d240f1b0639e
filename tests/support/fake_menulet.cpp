// Stands in for the tray program in tests. It appends one line to the file named by
// FAKE_MENULET_LOG: its pid and every argv element, tab-separated (tests pass no tabs or line
// breaks). Then it acts on the words it knows among its arguments; the server's ":<port> <id>"
// are not among them:
//   exit:<n>  end with exit code n
//   fds       append a second line "fds <open descriptors> stdin=<what 0 is> stdout=<1> stderr=<2>
//             session=<own|inherited>", then end with 0
// Otherwise it sleeps until it is killed, or until its parent is gone, so that a test that
// fails half-way leaves nothing running. With FAKE_MENULET_LINGER=<ms> it stays that much longer
// after its parent is gone, as the real one does until its next liveness check.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::string openDescriptors() {
  std::string list;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return "?";
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd == ::dirfd(dir)) continue;
    if (!list.empty()) list += ' ';
    list += e->d_name;
  }
  ::closedir(dir);
  return list;
}

std::string linkTarget(const char* path) {
  char buf[4096];
  const ssize_t n = ::readlink(path, buf, sizeof buf);
  return n < 0 ? std::string("?") : std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

int main(int argc, char** argv) {
  const pid_t parent = ::getppid();
  std::optional<int> exitCode;
  bool listFds = false;
  std::string record = std::to_string(::getpid());
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    record += '\t';
    record += arg;
    if (i == 0) continue;
    if (arg.starts_with("exit:")) exitCode = std::atoi(argv[i] + 5);
    if (arg == "fds") listFds = true;
  }
  record += '\n';
  // Listed before the log is opened, so that its descriptor is not counted.
  if (listFds) {
    record += "fds " + openDescriptors() + " stdin=" + linkTarget("/proc/self/fd/0") +
              " stdout=" + linkTarget("/proc/self/fd/1") + " stderr=" + linkTarget("/proc/self/fd/2") +
              " session=" + (::getsid(0) == ::getpid() ? "own" : "inherited") + '\n';
  }

  if (const char* log = std::getenv("FAKE_MENULET_LOG")) {
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    // One write, so that lines of processes started together do not mix.
    if (fd >= 0 && ::write(fd, record.data(), record.size()) < 0) return 120;
    if (fd >= 0) ::close(fd);
  }
  if (listFds) return 0;
  if (exitCode) return *exitCode;
  // A parent that died before we looked leaves us with init already.
  while (::getppid() == parent && parent != 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (const char* linger = std::getenv("FAKE_MENULET_LINGER")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(linger)));
  }
  return 0;
}
