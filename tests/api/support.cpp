/*
 * Runs the real program in directories of its own and sends it requests as different callers
 * would. Ordinary requests go through httplib, with get and post adding the page's headers before
 * they hand over to the unsigned forms. Requests from another address or another user are written
 * out as text, sent over a raw socket and parsed into the same Answer type. An Orvane first lays
 * out the programs, then its environment points each child at those directories, and startServing
 * polls over HTTP until the child answers. What the child opened or started is read back from log
 * files.
 */
#include "api/support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "support/nobody.h"

namespace orvane::testing {

// The condition is tried before the clock is looked at, so it runs at least once, and once more
// after the last sleep. A slow condition can overrun the limit, since it is not interrupted.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(25ms);
  }
}

namespace {

// A request that got no response becomes a default Answer instead of an error, so it shows up in
// the test's own comparison. The head is not filled here, only in answerIn.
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

// Headers is a multimap, so this adds to the caller's headers and does not replace one of the same
// name.
httplib::Headers withPageSign(httplib::Headers headers) {
  headers.insert(kPageSign.begin(), kPageSign.end());
  return headers;
}

}  // namespace

Answer get(int port, const std::string& path, const httplib::Headers& headers) {
  return getUnsigned(port, path, withPageSign(headers));
}

Answer post(int port, const std::string& path, const std::string& body, const std::string& contentType,
            const httplib::Headers& headers) {
  return postUnsigned(port, path, body, contentType, withPageSign(headers));
}

Answer getUnsigned(int port, const std::string& path, const httplib::Headers& headers) {
  return answerOf(client(port).Get(path, headers));
}

Answer postUnsigned(int port, const std::string& path, const std::string& body, const std::string& contentType,
                    const httplib::Headers& headers) {
  return answerOf(client(port).Post(path, headers, body, contentType));
}

namespace {

// Sends `request` and reads until the server closes the connection.
std::string sendAndReadAll(int sock, const std::string& request) {
  (void)::write(sock, request.data(), request.size());
  // Reading ends when the server closes the connection or on an error. requestText therefore asks
  // for "Connection: close"; on a connection kept open the loop would go on waiting.
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(sock, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  return text;
}

// In "HTTP/1.1 200 OK" the status is the three characters from position 9. Text without that
// start, or without the blank line after the headers, leaves the matching fields at their
// defaults, so empty text gives a default Answer.
Answer answerIn(const std::string& text) {
  Answer answer;
  if (text.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(text.substr(9, 3));
  if (const auto end = text.find("\r\n\r\n"); end != std::string::npos) {
    answer.head = text.substr(0, end);
    answer.body = text.substr(end + 4);
  }
  return answer;
}

// Leaves the header block open: extra has to bring any further headers, the blank line that ends
// them and the body.
std::string requestText(int port, const std::string& host, const std::string& method, const std::string& path,
                        const std::string& extra) {
  return method + " " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) + "\r\nConnection: close\r\n" +
         extra;
}

}  // namespace

// Returns a connected socket that the caller must close, or -1 after closing it itself.
int connectFromAnotherMachine(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, kOtherMachine, &address.sin_addr);
  // Binding first sets the source address the server will see; the port is still zero, so the
  // system picks one. The same structure, with the port filled in, then serves as the destination.
  if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return sock;
  }
  ::close(sock);
  return -1;
}

Answer requestFromAnotherMachine(int port, const std::string& method, const std::string& path,
                                 const std::string& extra) {
  const int sock = connectFromAnotherMachine(port);
  if (sock < 0) return {};
  const Answer answer = answerIn(sendAndReadAll(sock, requestText(port, kOtherMachine, method, path, extra)));
  ::close(sock);
  return answer;
}

// The response travels as bytes through out and is parsed here. An empty optional means the caller
// gave no result at all, which differs from a default Answer.
std::optional<Answer> requestAsAnotherUser(int port, const std::string& method, const std::string& path,
                                           const std::string& extra) {
  const std::string request = requestText(port, "127.0.0.1", method, path, extra);
  AsNobody caller([&](int out) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // Writes nothing when the connection fails, and empty text is parsed into a default Answer.
    if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    const std::string text = sendAndReadAll(sock, request);
    (void)::write(out, text.data(), text.size());
  });
  const auto text = caller.Finish();
  if (!text) return std::nullopt;
  return answerIn(*text);
}

Answer getFromAnotherMachine(int port, const std::string& path) { return requestFromAnotherMachine(port, "GET", path); }

Answer signInFromAnotherMachine(int port, const std::string& password) {
  // Encoding keeps characters such as & or + in the password from breaking up the form.
  // Content-Length below counts the encoded text.
  const std::string form = "Password=" + httplib::detail::encode_query_param(password);
  return requestFromAnotherMachine(port, "POST", "/signin",
                                   "Origin: http://" + std::string(kOtherMachine) + ":" + std::to_string(port) +
                                       "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                       std::to_string(form.size()) + "\r\n\r\n" + form);
}

// Gives the first cookie as name=value, ready to send back, or empty text when none was set. The
// attributes are checked on the way, so each caller tests them too.
std::string sessionCookieOf(const Answer& a) {
  const std::string header = "\r\nSet-Cookie: ";
  const auto at = a.head.find(header);
  if (at == std::string::npos) return {};
  // The match begins at the line break before the header, so the search for the end of the line
  // starts two characters later. For the last header in the head it finds nothing, and substr then
  // takes all that is left.
  const std::string line = a.head.substr(at + header.size(), a.head.find("\r\n", at + 2) - at - header.size());
  EXPECT_NE(line.find("; HttpOnly"), std::string::npos) << line;
  EXPECT_NE(line.find("; SameSite=Strict"), std::string::npos) << line;
  EXPECT_NE(line.find("; Path=/"), std::string::npos) << line;
  return line.substr(0, line.find(';'));
}

std::string buildDir() { return ORVANE_BUILD_DIR; }

Orvane::Orvane(TrayProgram tray) {
  namespace fs = std::filesystem;
  fs::copy_file(buildDir() + "/orvane", programs_.path() / "orvane");
  if (tray == TrayProgram::Fake) fs::copy_file(buildDir() + "/tests/fake_menulet", programs_.path() / "menulet");
  const auto opener = tools_.path() / "xdg-open";
  // The script appends its arguments as one line to a log beside itself, since $0 is its own path;
  // opened() reads that file.
  writeFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$0.log\"\n");
  fs::permissions(opener, fs::perms::owner_all);
}

std::filesystem::path Orvane::settingsFile() const {
  return home_.path() / ".config" / "Drelling" / "Orvane" / "settings.json";
}

void Orvane::writeSettings(std::string_view content) const { writeFile(settingsFile(), content); }

// tools_ comes first in PATH, so the scripted xdg-open is found before one the system may have.
Env Orvane::env() const {
  return {{"HOME", home_.str()},
          {"PATH", tools_.str() + ":/usr/bin:/bin"},
          {"FAKE_MENULET_LOG", (tools_.path() / "tray-starts.log").string()},
          // Nothing answers here unless a test serves a manifest.
          {"ORVANE_UPDATE_URL", "http://127.0.0.1:28199/orv_version.json"}};
}

std::unique_ptr<Child> Orvane::start(const Env& extraEnv) const {
  auto environment = env();
  // Assigning, not inserting, lets a test override a default such as HOME or PATH.
  for (const auto& [k, v] : extraEnv) environment[k] = v;
  return std::make_unique<Child>(
      Child::Options{.argv = {(programs_.path() / "orvane").string()}, .env = environment, .emptyEnv = true});
}

// The port only says where to ask; it is not passed on to the child.
std::unique_ptr<Child> Orvane::startServing(int port, const Env& extraEnv) const {
  auto child = start(extraEnv);
  // Also stops when the child has exited, so a failed start is reported at once and not after the
  // full limit. That is why the next check asks again whether it is running.
  const bool up = eventually([&] { return get(port, "/key").status == 200 || !child->Running(); });
  EXPECT_TRUE(up && child->Running()) << "orvane did not start: " << child->Errors();
  return child;
}

namespace {
// A file that does not exist gives an empty list, so "nothing happened yet" needs no special case.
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
