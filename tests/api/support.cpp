#include "api/support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvane::testing {

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> envText;
  for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  ::fcntl(outFd_, F_SETFL, O_NONBLOCK);
  ::fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
  kill();
  ::close(outFd_);
  ::close(errFd_);
}

void Child::drain() {
  char buf[4096];
  for (auto [fd, into] : {std::pair{outFd_, &out_}, {errFd_, &err_}}) {
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      into->append(buf, static_cast<std::size_t>(n));
    }
  }
}

std::optional<int> Child::waitExit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!status_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(20ms);
  }
  drain();
  return status_;
}

bool Child::running() { return !waitExit(0ms); }

void Child::kill() {
  if (status_) return;
  ::kill(pid_, SIGKILL);
  waitExit(10s);
}

std::string Child::out() {
  drain();
  return out_;
}

std::string Child::err() {
  drain();
  return err_;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(25ms);
  }
}

namespace {

Answer answerOf(const httplib::Result& result) {
  if (!result) return {};
  return {result->status, result->body, result->get_header_value("Content-Type")};
}

httplib::Client client(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(5);
  c.set_read_timeout(30);
  return c;
}

}  // namespace

Answer get(int port, const std::string& path, const httplib::Headers& headers) {
  return answerOf(client(port).Get(path, headers));
}

Answer post(int port, const std::string& path, const std::string& body, const std::string& contentType,
            const httplib::Headers& headers) {
  return answerOf(client(port).Post(path, headers, body, contentType));
}

Answer getFrom(const std::string& source, int port, const std::string& path) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  Answer answer;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
      ::connect(sock, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)::write(sock, request.data(), request.size());
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(sock, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    if (text.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(text.substr(9, 3));
    if (const auto end = text.find("\r\n\r\n"); end != std::string::npos) answer.body = text.substr(end + 4);
  }
  ::close(sock);
  return answer;
}

std::string buildDir() { return ORVANE_BUILD_DIR; }

Orvane::Orvane(TrayProgram tray) {
  namespace fs = std::filesystem;
  fs::copy_file(buildDir() + "/orvane", programs_.path() / "orvane");
  if (tray == TrayProgram::Fake) fs::copy_file(buildDir() + "/tests/fake_menulet", programs_.path() / "menulet");
  const auto opener = tools_.path() / "xdg-open";
  writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.log\"\n");
  fs::permissions(opener, fs::perms::owner_all);
}

std::filesystem::path Orvane::settingsFile() const {
  return home_.path() / ".config" / "Drelling" / "Orvane" / "settings.json";
}

void Orvane::writeSettings(std::string_view content) const { writeFile(settingsFile(), content); }

std::map<std::string, std::string> Orvane::env() const {
  return {{"HOME", home_.str()},
          {"PATH", tools_.str() + ":/usr/bin:/bin"},
          {"FAKE_MENULET_LOG", (tools_.path() / "tray-starts.log").string()},
          // Nothing answers here unless a test serves a manifest.
          {"ORVANE_UPDATE_URL", "http://127.0.0.1:28199/orv_version.json"}};
}

std::unique_ptr<Child> Orvane::start(const std::map<std::string, std::string>& extraEnv) const {
  auto environment = env();
  for (const auto& [k, v] : extraEnv) environment[k] = v;
  return std::make_unique<Child>((programs_.path() / "orvane").string(), std::vector<std::string>{}, environment);
}

std::unique_ptr<Child> Orvane::startServing(int port, const std::map<std::string, std::string>& extraEnv) const {
  auto child = start(extraEnv);
  const bool up = eventually([&] { return get(port, "/key").status == 200 || !child->running(); });
  EXPECT_TRUE(up && child->running()) << "orvane did not start: " << child->err();
  return child;
}

namespace {
std::vector<std::string> lines(const std::filesystem::path& file) {
  std::vector<std::string> all;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}
}  // namespace

std::vector<std::string> Orvane::opened() const { return lines(tools_.path() / "xdg-open.log"); }

std::vector<std::string> Orvane::trayStarts() const { return lines(tools_.path() / "tray-starts.log"); }

}  // namespace orvane::testing
