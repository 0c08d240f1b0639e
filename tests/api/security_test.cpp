// Hostile requests: refused as designed, answered cleanly, and none of them changes the
// settings file or brings the server down.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "api/forms.h"
#include "support/nobody.h"

namespace orvane::testing {
namespace {

// 4194304 bytes. The upload case goes over it by a single byte, the large form field by a factor
// of two.
constexpr std::size_t kUploadLimit = 4 * 1024 * 1024;

// A host that never starts by itself, and a file that exists from the start.
constexpr std::string_view kSettings =
    R"({"local_port":28100,"update_notify":false,"auto_restart":true,"local_port_expose":false,)"
    R"("tray_hosts":{"5":{"id":5,"name":"Mine","auto_start":false,"icon":{"IsDefault":true,"Defaultname":"brick","B64":""}}}})";

// ---- raw exchanges, for what the HTTP client will not send ----

int connectTo(const char* address, int port) {
  // A failed socket() gives -1, which connect() then rejects, so both failures end in the same
  // return of -1. Close-on-exec keeps the socket out of programs started later.
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, address, &remote.sin_addr);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(sock);
    return -1;
  }
  // The caller owns the descriptor and closes it.
  return sock;
}

// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE would
// end the whole test program.
void sendAll(int sock, const std::string& bytes) {
  // A peer that closed early makes this fail; what it answered is still read afterwards.
  (void)::send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Reads until `done` holds for what has arrived, the peer closes, or `limit` passes.
std::string readUntil(int sock, const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit) {
  std::string text;
  // Set once for the whole read, so a peer that sends a byte now and then cannot stretch the
  // limit. The steady clock is not moved by changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // `done` sees everything gathered so far, and is asked once before the first read, with an empty
  // string.
  while (!done(text)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions: with 0.6 ms left this is 0 and the loop ends.
    if (left <= 0ms) break;
    pollfd p{.fd = sock, .events = POLLIN, .revents = 0};
    // 0 means time ran out and -1 an error; either way the caller gets what has arrived and has to
    // judge whether it is complete.
    if (::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    char buf[4096];
    const ssize_t n = ::recv(sock, buf, sizeof buf, 0);
    // 0 is an orderly close by the peer, a negative value an error. What was read before is kept
    // in both cases.
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// Length of the first whole answer in `text`, or 0 while it is incomplete.
std::size_t firstAnswerLength(const std::string& text) {
  const auto end = text.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  std::size_t length = 0;
  const std::string head = text.substr(0, end);
  // The search text is 16 characters long, so the number starts there, and stoul stops at the line
  // end. The match is case-sensitive; without the header the body counts as empty.
  if (const auto at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
  // With the blank line found at 120 and a length of 30, the answer is whole from 120 + 4 + 30 =
  // 154 bytes on. A whole answer is at least 4 bytes long, so 0 is free to mean incomplete.
  return text.size() >= end + 4 + length ? end + 4 + length : 0;
}

// The status and body of the first answer; anything that came after it is appended to the body.
Answer answerIn(const std::string& text) {
  Answer a;
  const std::size_t length = firstAnswerLength(text);
  // Nothing, a partial answer or something other than HTTP/1.1 leaves the default Answer, which
  // the table below expects as status 0 for a connection that never came about.
  if (text.rfind("HTTP/1.1 ", 0) != 0 || length == 0) return a;
  // "HTTP/1.1 " takes nine characters, so the three digits of the status follow at index 9.
  a.status = std::stoi(text.substr(9, 3));
  // Deliberately not cut at Content-Length: a second answer on the connection makes the body
  // non-empty, which is how refusedWithARequestInside shows that the inner request was run.
  a.body = text.substr(text.find("\r\n\r\n") + 4);
  return a;
}

// `form` must already be URL-encoded, as its size becomes the Content-Length. Each line in
// `extraHeaders` has to bring its own line end.
std::string formRequest(const std::string& path, const std::string& form, const std::string& extraHeaders = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:28100\r\nX-Requested-With: XMLHttpRequest\r\n" + extraHeaders +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) +
         "\r\n\r\n" + form;
}

// Returns as soon as one whole answer is in, since a connection kept open would otherwise hold it
// for the full ten seconds.
Answer fromAnotherMachine(const std::string& request) {
  const int sock = connectFromAnotherMachine(kPort);
  if (sock < 0) return {};
  sendAll(sock, request);
  const Answer a = answerIn(readUntil(
      sock, [](const std::string& t) { return firstAnswerLength(t) > 0; }, 10s));
  ::close(sock);
  return a;
}

// A refused request whose body is another request, sent once the refusal has come: a server
// that reads the body as the next request on the connection runs what the refusal kept out.
Answer refusedWithARequestInside(const std::string& outerHeaders, const std::string& inner) {
  const int sock = connectTo("127.0.0.1", kPort);
  if (sock < 0) return {};
  // `outerHeaders` ends after a complete header line; the length and the blank line are added
  // here. The announced body is held back until the refusal has been read.
  sendAll(sock, outerHeaders + "Content-Length: " + std::to_string(inner.size()) + "\r\n\r\n");
  std::string text = readUntil(
      sock, [](const std::string& t) { return firstAnswerLength(t) > 0; }, 10s);
  sendAll(sock, inner);
  // This condition never holds, so the read goes on until the peer closes or three seconds pass,
  // long enough for an answer to the inner request to show.
  text += readUntil(
      sock, [](const std::string&) { return false; }, 3s);
  ::close(sock);
  return answerIn(text);
}

// The boundary named here has to be the one that separates the parts in `body`, so both come from
// kBoundary.
Answer postMultipart(const std::string& path, const std::string& body, const httplib::Headers& headers = {}) {
  return post(kPort, path, body, "multipart/form-data; boundary=" + kBoundary, headers);
}

// nested(3) is `[[[]]]`: valid JSON, so it is the depth and not the syntax that is put to the
// test. A depth of 100000 makes 200000 bytes.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Empty asks for a body of no bytes at all, JsonError for an object whose `error` member is a
// string.
enum class Reply { Empty, JsonError };

// `send` is called by the loop and not while the table is built, so each request runs between its
// own pair of snapshots. A `status` of 0 stands for no answer.
struct Hostile {
  std::string name;
  std::function<Answer()> send;
  int status;
  Reply reply;
};

TEST(HostileRequests, AreRefusedOrAnsweredCleanlyAndChangeNothing) {
  Orvane orvane;
  orvane.writeSettings(kSettings);
  auto server = orvane.startServing();

  const Fields command{{"TargetHost", "5"}, {"Name", "Run"}, {"Command", "touch /tmp/orvane-owned"}};
  const std::string addHost = "Name=Intruder&AutoStart=false&Icontype=default&IconDefault=brick";
  const std::string upload = "--" + kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"icon\"; filename=\"big.ico\"\r\n"
                             "Content-Type: image/x-icon\r\n\r\n" +
                             std::string(kUploadLimit + 1, 'i') + "\r\n--" + kBoundary + "--\r\n";
  const std::vector<Hostile> cases{
      {"a POST from another site's page",
       [&] {
         return postMultipart("/tray/entry/add/command", multipartBody(command), {{"Origin", "http://evil.example"}});
       },
       403, Reply::Empty},
      {"a GET action from another site",
       [] {
         return get(kPort, "/tray/action/start/5", {{"Sec-Fetch-Site", "cross-site"}});
       },
       403, Reply::Empty},
      {"a POST without a sign of our page",
       [&] { return postUnsigned(kPort, "/trays/add", addHost, "application/x-www-form-urlencoded"); }, 403,
       Reply::Empty},
      {"a tray start without a sign of our page", [] { return getUnsigned(kPort, "/tray/action/start/5"); }, 403,
       Reply::Empty},
      {"a start of every tray without a sign of our page", [] { return getUnsigned(kPort, "/trays/start"); }, 403,
       Reply::Empty},
      {"a foreign host name while not exposed",
       [&] {
         return post(kPort, "/trays/add", addHost, "application/x-www-form-urlencoded",
                     {{"Host", "evil.example:28100"}});
       },
       400, Reply::Empty},
      {"a caller from a non-loopback address while not exposed (no connection)",
       [&] { return fromAnotherMachine(formRequest("/trays/add", addHost)); }, 0, Reply::Empty},
      {"a refused POST whose body is a request of its own",
       [&] {
         return refusedWithARequestInside(
             "POST /settings/save HTTP/1.1\r\nHost: 127.0.0.1:28100\r\nOrigin: http://evil.example\r\n"
             "Content-Type: text/plain\r\n",
             formRequest("/trays/add", addHost));
       },
       403, Reply::Empty},
      {"an icon upload above the limit", [&] { return postMultipart("/icons/add", upload); }, 413, Reply::Empty},
      {"a JSON body that is not UTF-8",
       [] {
         return post(kPort, "/trays/add", "{\"name\":\"\xff\xfe\",\"icon\":\"default\",\"icondef\":\"brick\"}",
                     "application/json");
       },
       200, Reply::JsonError},
      {"a form field that is not UTF-8",
       [] {
         return postMultipart("/settings/save", multipartBody({{"Port", "\xc3\x28\xff"}}));
       },
       200, Reply::JsonError},
      {"a JSON member nested 100000 deep",
       [] {
         return post(kPort, "/trays/add",
                     "{\"name\":" + nested(100000) + ",\"icon\":\"default\",\"icondef\":\"brick\"}",
                     "application/json");
       },
       200, Reply::JsonError},
      {"a JSON body nested 100000 deep",
       [] { return post(kPort, "/settings/save", nested(100000), "application/json"); }, 200, Reply::JsonError},
      {"a member taken as it is, nested 150000 deep",
       [] {
         return post(kPort, "/tray/plugin/save", "{\"TargetID\":5,\"Vars\":" + nested(150000) + "}",
                     "application/json");
       },
       200, Reply::JsonError},
      {"a form field of twice the upload limit",
       [] {
         return postMultipart("/trays/add", multipartBody({{"Name", std::string(2 * kUploadLimit, 'n')},
                                                           {"Icontype", "default"},
                                                           {"IconDefault", "brick"}}));
       },
       413, Reply::Empty},
      {"a URL-encoded field above 8 KiB",
       [] {
         return post(kPort, "/trays/add", "IconDefault=brick&Name=" + std::string(8 * 1024, 'n'),
                     "application/x-www-form-urlencoded");
       },
       413, Reply::Empty},
      {"a form field name of 8000 characters",
       [] {
         return postMultipart("/settings/save", multipartBody({{std::string(8000, 'p'), "28100"}}));
       },
       200, Reply::JsonError},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Snapshot before = snapshot(orvane);
    const Answer a = c.send();
    EXPECT_EQ(a.status, c.status);
    if (c.reply == Reply::Empty) {
      EXPECT_TRUE(a.body.empty()) << a.body.substr(0, 300);
    } else {
      const auto json = jsonOf(a);  // also refuses text that is not UTF-8
      EXPECT_TRUE(json.is_object() && json.contains("error") && json["error"].is_string()) << a.body.substr(0, 300);
    }
    EXPECT_EQ(get(kPort, "/key").status, 200) << "the server is down";
    const Snapshot after = snapshot(orvane);
    EXPECT_TRUE(after.file == before.file) << "the settings file changed";
    EXPECT_TRUE(after.trays == before.trays) << "the registry changed";
  }
  EXPECT_TRUE(orvane.trayStarts().empty());
}

// This server has no service worker, so a browser asking for a worker's script was given one by
// another program that held the port before; the page's answer ends such a worker's control.
TEST(ServiceWorkers, ScriptFetchesAreRefusedAndTheBrowserToldToDropTheWorker) {
  struct Case {
    const char* name;
    const char* path;
    bool workerScript;  // sent with "Service-Worker: script", as a browser's update check is
    int status;
    bool clears;  // answered with Clear-Site-Data: "storage"
  };
  constexpr Case kCases[] = {
      {"a worker script that is nowhere here", "/sw.js", true, 403, true},
      {"a worker script at one of the page's scripts", "/js/main.js", true, 403, true},
      {"a worker script at the page's address", "/", true, 403, true},
      {"the page", "/", false, 200, true},
      {"one of the page's scripts", "/js/main.js", false, 200, false},
      {"an API answer", "/trays/", false, 200, false},
  };
  Orvane orvane;
  orvane.writeSettings(kSettings);
  auto server = orvane.startServing();
  httplib::Client browser("127.0.0.1", kPort);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    httplib::Headers headers{{"Sec-Fetch-Site", "same-origin"}};
    if (c.workerScript) headers.emplace("Service-Worker", "script");
    const auto res = browser.Get(c.path, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.workerScript) {
      EXPECT_EQ(res->body, "");
    }
    EXPECT_EQ(res->get_header_value("Clear-Site-Data"), c.clears ? "\"storage\"" : "");
  }
}

// Another user of this machine reaches the loopback listener; the command entry they would add
// would run as us.
TEST(HostileRequests, ProgramsOfAnotherUserAddNothing) {
  Orvane orvane;
  orvane.writeSettings(kSettings);
  auto server = orvane.startServing();
  const Snapshot before = snapshot(orvane);
  const std::string command =
      multipartBody({{"TargetHost", "5"}, {"Name", "Run"}, {"Command", "touch /tmp/orvane-owned"}});
  const auto a =
      requestAsAnotherUser(kPort, "POST", "/tray/entry/add/command",
                           "Content-Type: multipart/form-data; boundary=" + kBoundary +
                               "\r\nContent-Length: " + std::to_string(command.size()) + "\r\n\r\n" + command);
  // An empty result means the caller could not be run as another user; the skip leaves the test
  // before the result is dereferenced.
  if (!a) GTEST_SKIP() << "only root can run a caller as another user";
  EXPECT_EQ(a->status, 403);
  EXPECT_EQ(a->body, "");
  // A start by GET carries no body or form, so it is checked apart from the POST.
  const auto started = requestAsAnotherUser(kPort, "GET", "/tray/action/start/5");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, 403);
  EXPECT_TRUE(snapshot(orvane) == before) << "the settings changed";
  EXPECT_TRUE(orvane.trayStarts().empty());
}

// ---- heads that never end, and callers that say nothing ----

constexpr std::size_t kMaxLine = 8 * 1024;
constexpr std::size_t kMaxHead = 64 * 1024;
const std::string kHeadStart = "GET /key HTTP/1.1\r\nHost: 127.0.0.1:28100\r\nConnection: close\r\n";

// A header line of `length` bytes with its line end (at least 11).
std::string fillLine(std::size_t length) { return "X-Fill: " + std::string(length - 10, 'f') + "\r\n"; }

// A head of exactly `size` bytes, in header lines of at most `lineLength` bytes each (at least 22).
std::string headOfSize(std::size_t size, std::size_t lineLength) {
  std::string head = kHeadStart;
  for (std::size_t left = size - head.size() - 2; left > 0;) {
    std::size_t line = std::min(lineLength, left);
    if (left - line > 0 && left - line < 11) line = left - 11;  // room for a last line
    head += fillLine(line);
    left -= line;
  }
  return head + "\r\n";
}

std::string requestLineOf(std::size_t length) {
  const std::string start = "GET /key?q=";
  const std::string end = " HTTP/1.1\r\n";
  return start + std::string(length - start.size() - end.size(), 'q') + end;
}

// A connection of its own for `send`, which gives back what came while it sent; then what comes
// until the server ends the connection. Fails the test if the server keeps it open.
Answer exchange(const std::function<std::string(int sock)>& send) {
  const int sock = connectTo("127.0.0.1", kPort);
  EXPECT_GE(sock, 0);
  if (sock < 0) return {};
  std::string text = send(sock);
  text += readUntil(
      sock, [](const std::string&) { return false; }, 10s);
  char byte;
  EXPECT_EQ(::recv(sock, &byte, 1, MSG_DONTWAIT), 0) << "the connection is still open";
  ::close(sock);
  return answerIn(text);
}

TEST(HostileHeads, AreAnsweredUpToTheirLimitsAndRefusedBeyondThemAndTheConnectionEnds) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const struct {
    const char* name;
    std::vector<std::string> pieces;  // sent one by one, a moment apart
    int status;
  } cases[] = {
      {"a header line of 8 KiB", {kHeadStart + fillLine(kMaxLine) + "\r\n"}, 200},
      {"a header line of 8 KiB and a byte", {kHeadStart + fillLine(kMaxLine + 1) + "\r\n"}, 431},
      {"a header line of 8 KiB and a byte, its end not sent",
       {kHeadStart + fillLine(kMaxLine + 2).substr(0, kMaxLine + 1)},
       431},
      {"a head of 64 KiB", {headOfSize(kMaxHead, kMaxLine)}, 200},
      {"a head of 64 KiB and a byte", {headOfSize(kMaxHead + 1, kMaxLine)}, 431},
      {"a head of 64 KiB and a byte in short lines", {headOfSize(kMaxHead + 1, 32)}, 431},
      {"a request line of 8 KiB",
       {requestLineOf(kMaxLine) + "Host: 127.0.0.1:28100\r\nConnection: close\r\n\r\n"},
       200},
      {"a request line of 8 KiB and a byte", {requestLineOf(kMaxLine + 1)}, 414},
      {"a head in pieces, cut inside lines and line ends",
       {"GET /ke", "y HTTP/1.1\r\nHost: 127.0.0.1:28100\r", "\nConnection: close\r\n\r", "\n"},
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = exchange([&](int sock) {
      std::string text;
      for (const std::string& piece : c.pieces) {
        sendAll(sock, piece);
        // The moment that lets the server read each piece on its own.
        text += readUntil(
            sock, [](const std::string& t) { return !t.empty(); }, 50ms);
      }
      return text;
    });
    EXPECT_EQ(a.status, c.status);
  }
  EXPECT_EQ(get(kPort, "/key").status, 200);
}

// Header lines sent for ever once grew the server's memory with every byte, and a byte now and
// then kept a worker reading a head for ever.
TEST(HostileHeads, ThatNeverEndAreCutOffAndAnswered) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const struct {
    const char* name;
    std::function<std::string(int sock)> send;  // more of the head; gives what came back meanwhile
    int status;
  } cases[] = {
      {"header lines without end",
       [](int sock) {
         std::string lines;
         while (lines.size() < 64 * 1024) lines += "b\r\nX-A: ";
         constexpr std::size_t kOffered = 64 * 1024 * 1024;
         std::size_t sent = 0;
         for (ssize_t n = 0; sent < kOffered && n >= 0; sent += static_cast<std::size_t>(std::max<ssize_t>(n, 0))) {
           n = ::send(sock, lines.data(), lines.size(), MSG_NOSIGNAL);
         }
         EXPECT_LT(sent, kOffered) << "the server took all of it";
         return std::string();
       },
       431},
      {"a byte every tenth of a second, for a minute at most",
       [](int sock) {
         std::string text;
         for (int i = 0; i < 600 && text.empty(); ++i) {
           sendAll(sock, "s");
           text = readUntil(
               sock, [](const std::string& t) { return !t.empty(); }, 100ms);
         }
         return text;
       },
       408},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = exchange([&](int sock) {
      sendAll(sock, "GET /key HTTP/1.1\r\nHost: 127.0.0.1:28100\r\nX-A: ");
      return c.send(sock);
    });
    EXPECT_EQ(a.status, c.status);
  }
  EXPECT_EQ(get(kPort, "/key").status, 200);
}

// Kept open without a word, they once held the server's workers until the page got no answer.
TEST(HostileConnections, OfAnotherUserAreAnswered403BeforeTheySendAnything) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  constexpr int kConnections = 100;
  AsNobody caller([](int out) {
    int socks[kConnections];
    for (int& sock : socks) sock = connectTo("127.0.0.1", kPort);
    int refused = 0;
    for (const int sock : socks) {
      char answer[64] = {};
      std::size_t got = 0;
      pollfd p{.fd = sock, .events = POLLIN, .revents = 0};
      while (got < sizeof answer && ::poll(&p, 1, 10'000) == 1) {
        const ssize_t n = ::recv(sock, answer + got, sizeof answer - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (std::memcmp(answer, "HTTP/1.1 403 ", 13) == 0) ++refused;
    }
    (void)::write(out, &refused, sizeof refused);
  });
  const auto reported = caller.Finish();
  if (!reported) GTEST_SKIP() << "only root can run a caller as another user";
  ASSERT_EQ(reported->size(), sizeof(int));
  int refused = 0;
  std::memcpy(&refused, reported->data(), sizeof refused);
  EXPECT_EQ(refused, kConnections);
  EXPECT_EQ(get(kPort, "/trays/").status, 200);
}

// A connection from another machine opened while exposed can outlive the switch back to the
// loopback listener by keep-alive; its next request is refused.
TEST(HostileRequests, AConnectionKeptFromWhileExposedIsRefusedOnceExposureIsOff) {
  Orvane orvane;
  orvane.writeSettings(kSettings);
  auto server = orvane.startServing();
  post(kPort, "/settings/save", "Port=28100&LocalPortExpose=true&Password=tide-pool-4711",
       "application/x-www-form-urlencoded");
  // Signed in first: a password check can outlast the server's 2-second keep-alive on a busy
  // machine, and the connection below must still be open when its request goes.
  const std::string cookie = sessionCookieOf(signInFromAnotherMachine(kPort, "tide-pool-4711"));
  const int sock = connectFromAnotherMachine(kPort);
  ASSERT_GE(sock, 0);
  const auto oneAnswer = [](const std::string& t) { return firstAnswerLength(t) > 0; };
  sendAll(sock, "GET /trays/ HTTP/1.1\r\nHost: 10.77.0.1:28100\r\nCookie: " + cookie + "\r\n\r\n");
  // This has to succeed first: it shows that the connection and the cookie worked while exposed,
  // without which the refusal below would prove little.
  EXPECT_EQ(answerIn(readUntil(sock, oneAnswer, 10s)).status, 200);

  // Sent from this machine over a connection of its own, while `sock` stays open.
  post(kPort, "/settings/save", "Port=28100&LocalPortExpose=false", "application/x-www-form-urlencoded");
  // Taken after the switch, because that save changes the settings file itself.
  const Snapshot before = snapshot(orvane);
  // Goes out on the old socket. Its Host header names the loopback address, so the refusal cannot
  // rest on a foreign host name.
  sendAll(sock, formRequest("/trays/add", "Name=Intruder&AutoStart=false&Icontype=default&IconDefault=brick"));
  const Answer refused = answerIn(readUntil(sock, oneAnswer, 10s));
  ::close(sock);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, "");
  EXPECT_TRUE(snapshot(orvane) == before) << "the settings changed";
}

}  // namespace
}  // namespace orvane::testing
