// Measures the time from starting orvane to its first answer of GET /key, over several starts,
// each with a fresh home folder, empty or a copy of <home>. Usage: first_answer <orvane> <runs> [<home>]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <httplib.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <orvane> <runs> [<home>]\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[2]);
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    std::string home = (std::filesystem::temp_directory_path() / "orvane-first-XXXXXX").string();
    ::mkdtemp(home.data());
    if (argc > 3) std::filesystem::copy(argv[3], home, std::filesystem::copy_options::recursive);
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("HOME", home.c_str(), 1);
      ::setenv("PATH", "/nonexistent", 1);  // no browser opening during the measurement
      ::execl(argv[1], argv[1], nullptr);
      ::_exit(127);
    }
    httplib::Client client("127.0.0.1", 28100);
    client.set_connection_timeout(0, 200000);
    for (;;) {
      auto res = client.Get("/key");
      if (res && res->status == 200) break;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(home);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.1f %.1f %.1f\n", ms.front(), ms[ms.size() / 2], ms.back());
  return 0;
}
