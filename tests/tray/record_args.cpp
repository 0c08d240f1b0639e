// Stands in for xdg-open and for a user's program. Each run appends one JSON line to the file
// named by ORVANE_TEST_RECORD: the name it was started as, its arguments, and where its
// standard input, output and error lead. ORVANE_TEST_EXIT sets its exit code.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  std::string name = argc > 0 ? argv[0] : "";
  if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  nlohmann::json args = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  nlohmann::json stdio = nlohmann::json::array();
  for (int fd = 0; fd < 3; ++fd) {
    char target[4096] = {};
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    stdio.push_back(n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("closed"));
  }
  const nlohmann::json line = {{"name", name}, {"args", args}, {"stdio", stdio}, {"pid", ::getpid()}};
  const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

  if (const char* file = std::getenv("ORVANE_TEST_RECORD")) {
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // One write per line: runs that overlap never mix their lines.
      [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
      ::close(fd);
    }
  }
  const char* code = std::getenv("ORVANE_TEST_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
