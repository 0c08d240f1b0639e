// The settings server as its users meet it: the real binary, over HTTP.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/support.h"
#include "support/nobody.h"

namespace orvane::testing {
namespace {

// The first port of the range the server searches, 28100 to 28125. The tests use it one after
// another, so the server of one must have let go of it before the next starts.
constexpr int kPort = 28100;
const std::string kJson = "application/json; charset=UTF-8";
const std::string kText = "text/plain; charset=UTF-8";

// Throws when the body is not JSON, an empty one included, and gtest then reports the test as
// failed.
nlohmann::json jsonOf(const Answer& a) { return nlohmann::json::parse(a.body); }

TEST(Startup, ServesItsKeyAndUserOnTheFirstPort) {
  Orvane orvane;
  auto server = orvane.startServing();
  const Answer key = get(kPort, "/key");
  EXPECT_EQ(key.status, 200);
  EXPECT_EQ(key.contentType, kText);
  EXPECT_EQ(key.body.size(), 8u);
  const Answer user = get(kPort, "/user");
  EXPECT_EQ(user.contentType, kText);
  EXPECT_FALSE(user.body.empty());
  EXPECT_EQ(user.body.find('\n'), std::string::npos);
}

TEST(Startup, MovesToTheNextPortWhenAnotherProgramHoldsIt) {
  httplib::Server other;
  other.Get("/user", [](const httplib::Request&, httplib::Response& res) { res.set_content("someone-else", "text/plain"); });
  ASSERT_TRUE(other.bind_to_port("0.0.0.0", kPort));
  std::thread serving([&] { other.listen_after_bind(); });

  Orvane orvane;
  auto server = orvane.startServing(kPort + 1);
  // A program of this user that is no server of ours is passed by without a word.
  EXPECT_EQ(server->Output(), "");
  EXPECT_EQ(get(kPort, "/user").body, "someone-else");
  EXPECT_EQ(get(kPort + 1, "/key").body.size(), 8u);
  // The moved port is not written until something is saved.
  EXPECT_FALSE(std::filesystem::exists(orvane.settingsFile()));
  other.stop();
  serving.join();
}

// Another user's program on the first port that answers GET /user with our name, as a server of
// ours would: a first start serves on the next port instead of opening its page, and a second
// start finds the first.
TEST(Startup, AnotherUsersProgramAnsweringWithOurNameIsPassedBy) {
  const std::string ourName = ::getpwuid(::geteuid())->pw_name;
  const std::string answer =
      "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(ourName.size()) + "\r\n\r\n" +
      ourName;
  AsNobody squatter([&answer](int) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(sock, 8) != 0) return;
    for (;;) {
      const int caller = ::accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
      char request[4096];
      if (caller >= 0 && ::read(caller, request, sizeof request) > 0) {
        (void)::write(caller, answer.data(), answer.size());
      }
      ::close(caller);
    }
  });
  if (!eventually([&] { return get(kPort, "/user").body == ourName; }, 5s)) {
    ASSERT_FALSE(squatter.Finish()) << "the other user's program did not answer";
    GTEST_SKIP() << "only root can run a program as another user";
  }

  Orvane first;
  auto server = first.startServing(kPort + 1);
  EXPECT_EQ(server->Output(),
            "127.0.0.1:28100 is held by a program of another user; Orvane moves on to the next free port\n");
  EXPECT_TRUE(eventually([&] { return !first.opened().empty(); }));
  EXPECT_EQ(first.opened(), std::vector<std::string>{"http://127.0.0.1:28101"});

  Orvane second;
  auto again = second.start({{"HOME", first.home().str()}});
  ASSERT_TRUE(again->WaitExit(10s));
  EXPECT_EQ(again->Output(),
            "Orvane is already running for current user  \"" + ourName + "\" on port 127.0.0.1:28101\n");
  EXPECT_EQ(second.opened(), std::vector<std::string>{"http://127.0.0.1:28101"});
}

// Ports held by the test: listening, never answering.
class HeldPorts {
 public:
  explicit HeldPorts(std::vector<int> ports) {
    for (const int port : ports) {
      // Close-on-exec keeps the socket out of the server started later, which would otherwise
      // inherit it and hold the port past the destructor.
      const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // Earlier tests' connections may still linger on these ports.
      const int reuse = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
      // Zeroed, the address part means every local address, so the port is taken for a loopback
      // bind as well.
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      EXPECT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << port;
      // The kernel completes connections up to the backlog without an accept, so a probe gets
      // through and then waits for an answer that never comes.
      EXPECT_EQ(::listen(sock, 8), 0) << port;
      socks_.push_back(sock);
    }
  }
  ~HeldPorts() {
    for (const int sock : socks_) ::close(sock);
  }

 private:
  std::vector<int> socks_;
};

// Each case holds every port the server may try, 26 or 27 of them, and then waits for its exit.
// The held ports connect but stay silent, so the five seconds also limit how long the server may
// wait on each.
TEST(Startup, EveryPortTakenIsAnErrorNotAnEndlessSearch) {
  struct Case {
    const char* settings;  // nullptr: no file
    std::vector<int> held;
    std::string message;
  };
  std::vector<int> range;
  for (int port = 28100; port <= 28125; ++port) range.push_back(port);
  std::vector<int> rangeAndConfigured = range;
  // 30000 lies outside the range, so unless it is held too the server would simply listen there.
  rangeAndConfigured.push_back(30000);
  const std::array cases{
      Case{nullptr, range, "no free port from 28100 to 28125\n"},
      Case{R"({"local_port":30000})", rangeAndConfigured,
           "no free port from 28100 to 28125, nor the configured port 30000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Lives for one pass of the loop: taken before the server starts and closed before the next
    // case binds the same ports again.
    const HeldPorts held(c.held);
    Orvane orvane;
    if (c.settings != nullptr) orvane.writeSettings(c.settings);
    auto server = orvane.start();
    const auto status = server->WaitExit(5s);
    ASSERT_TRUE(status) << "still searching";
    EXPECT_EQ(*status, 1);
    EXPECT_NE(server->Errors().find(c.message), std::string::npos) << server->Errors();
  }
}

// Where the first server listens: the first port, the last one it moves to (from its configured
// 28124, held by another program), or one chosen in the settings outside that range.
struct RunningCase {
  const char* settings;  // nullptr: no file
  int taken;             // held by another program; 0: none
  int port;
};

// The second start must find the first wherever it listens, say where, open its page and leave it
// running. In the middle case 28124 is configured but taken, so the first moves to 28125, the end
// of the range.
TEST(Startup, ASecondStartOpensTheRunningServerAndEnds) {
  const std::array cases{
      RunningCase{nullptr, 0, kPort},
      RunningCase{R"({"local_port":28124})", 28124, 28125},
      RunningCase{R"({"local_port":30000})", 0, 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    httplib::Server other;
    std::thread serving;
    if (c.taken != 0) {
      ASSERT_TRUE(other.bind_to_port("0.0.0.0", c.taken));
      serving = std::thread([&] { other.listen_after_bind(); });
    }
    Orvane first;
    if (c.settings != nullptr) first.writeSettings(c.settings);
    auto server = first.startServing(c.port);
    // A broken file of its own shows that the second start never loads a configuration.
    Orvane second;
    second.writeSettings("{ broken");
    // The first fixture's HOME ties the second start to the running server, while the settings
    // file stays its own.
    auto again = second.start({{"HOME", first.home().str()}});
    const auto status = again->WaitExit(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(again->Output(), "Orvane is already running for current user  \"" + get(c.port, "/user").body +
                                   "\" on port 127.0.0.1:" + std::to_string(c.port) + "\n");
    EXPECT_EQ(second.opened(), std::vector<std::string>{"http://127.0.0.1:" + std::to_string(c.port)});
    EXPECT_EQ(get(c.port, "/trays/").status, 200);
    if (serving.joinable()) {
      other.stop();
      serving.join();
    }
  }
}

TEST(Startup, AMalformedConfigurationStopsTheServerLoudly) {
  Orvane orvane;
  // Valid JSON with the port as a string, so it is the type that is refused, not the syntax.
  orvane.writeSettings(R"({"local_port": "28100"})");
  auto server = orvane.start();
  const auto status = server->WaitExit(10s);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  EXPECT_NE(server->Errors().find(orvane.settingsFile().string()), std::string::npos) << server->Errors();
  EXPECT_NE(server->Errors().find("local_port"), std::string::npos) << server->Errors();
  // Status 0 stands for no connection: the server must not fall back to its default port.
  EXPECT_EQ(get(kPort, "/key").status, 0);
}

TEST(Startup, AFirstStartOpensTheSettingsPage) {
  Orvane orvane;
  auto server = orvane.startServing();
  EXPECT_TRUE(eventually([&] { return !orvane.opened().empty(); }));
  EXPECT_EQ(orvane.opened(), std::vector<std::string>{"http://127.0.0.1:28100"});
}

// A start at log-in finds its settings file: it starts the hosts marked for it and opens no page.
TEST(Startup, AStartWithSettingsStartsItsHostsAndOpensNoPage) {
  Orvane orvane;
  orvane.writeSettings(R"({"local_port":28100,"update_notify":true,"auto_restart":true,
                           "tray_hosts":{"5":{"id":5,"name":"Early","auto_start":true}}})");
  auto server = orvane.startServing();
  // The tray start marks the moment from which a page would be due; the sleep then outlasts that
  // one second, so an empty list means something.
  EXPECT_TRUE(eventually([&] { return orvane.trayStarts().size() == 1; }));
  // A first start opens its page a second after its hosts have started.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(orvane.opened(), std::vector<std::string>{});
}

struct RouteCase {
  const char* method;
  const char* path;
  int status;
  const char* contentType;
  const char* body;  // nullptr: not compared
};

// An id that is no number and an id of no host both get 400 with an empty body, while unknown
// paths and wrong methods get a JSON message. The host does not start by itself, so its state
// reads 0.
TEST(Routes, AnswerWithTheSharedConventions) {
  Orvane orvane(Orvane::TrayProgram::None);
  orvane.writeSettings(R"({"local_port":28100,"update_notify":true,"auto_restart":true,
                           "tray_hosts":{"5":{"id":5,"name":"Manual","auto_start":false}}})");
  auto server = orvane.startServing();
  const std::array cases{
      RouteCase{"GET", "/trays", 404, "application/json; charset=UTF-8", "{\"message\":\"Not Found\"}\n"},
      RouteCase{"GET", "/nothing/here", 404, "application/json; charset=UTF-8", "{\"message\":\"Not Found\"}\n"},
      RouteCase{"POST", "/key", 405, "application/json; charset=UTF-8", "{\"message\":\"Method Not Allowed\"}\n"},
      RouteCase{"GET", "/settings/save", 405, "application/json; charset=UTF-8", nullptr},
      RouteCase{"GET", "/tray/abc", 400, nullptr, ""},
      RouteCase{"GET", "/tray/999", 400, nullptr, ""},
      RouteCase{"GET", "/tray/status/abc", 400, nullptr, ""},
      RouteCase{"GET", "/tray/action/start/7", 400, nullptr, ""},
      RouteCase{"GET", "/tray/action/stop/x", 400, nullptr, ""},
      RouteCase{"GET", "/tray/status/5", 200, "application/json; charset=UTF-8", "{\"id\":5,\"state\":0}\n"},
      RouteCase{"GET", "/tray/status/+5", 200, "application/json; charset=UTF-8", "{\"id\":5,\"state\":0}\n"},
      RouteCase{"GET", "/tray/key/zzzz", 200, "text/plain; charset=UTF-8", "false"},
      RouteCase{"GET", "/tray/key/", 200, "text/plain; charset=UTF-8", "false"},
      RouteCase{"GET", "/tray/action/stop/5", 200, "application/json; charset=UTF-8", "\"\"\n"},
      RouteCase{"GET", "/trays/stop", 200, "application/json; charset=UTF-8", "\"\"\n"},
      RouteCase{"GET", "/updates", 200, "application/json; charset=UTF-8",
                "{\"version\":0,\"release\":\"\",\"hasNew\":false}\n"},
      RouteCase{"GET", "/settings", 200, "application/json; charset=UTF-8",
                "{\"Port\":28100,\"AutoRestart\":true,\"NotifyUpdate\":true,\"LocalPortExpose\":false,"
                "\"PasswordSet\":false}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // string_view makes this a comparison of text; two const char* would compare addresses. get
    // and post also send a sign of the page, without which the stop routes answer 403.
    const Answer a = std::string_view(c.method) == "GET" ? get(kPort, c.path) : post(kPort, c.path, "", "text/plain");
    EXPECT_EQ(a.status, c.status);
    if (c.contentType) {
      EXPECT_EQ(a.contentType, c.contentType);
    }
    if (c.body) {
      EXPECT_EQ(a.body, c.body);
    }
  }
}

TEST(Routes, DescribeTheDefaultHost) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const Answer list = get(kPort, "/trays/");
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.body.back(), '\n');
  const auto hosts = jsonOf(list);
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0]["name"], "Kestrel");

  // It starts by itself, and there is no tray program to launch.
  Answer one;
  ASSERT_TRUE(eventually([&] { return (one = get(kPort, "/tray/5")).body.find("\"last_end\"") != std::string::npos; }));
  ASSERT_EQ(one.status, 200);
  const auto host = jsonOf(one);
  EXPECT_EQ(host["id"], 5);
  EXPECT_EQ(host["tentries"].size(), 9u);
  EXPECT_FALSE(host["icon"]["B64"].get<std::string>().empty());
  EXPECT_EQ(host["has_new_version"], false);
  // Record members in their order, the server's own three last, then how the tray process fared.
  const auto at = [&](const char* member) { return one.body.find(std::string("\"") + member + "\":"); };
  EXPECT_LT(at("icon"), at("name"));
  EXPECT_LT(at("tentries"), at("show_name"));
  EXPECT_LT(at("hid"), at("restartrequired"));
  EXPECT_LT(at("restartrequired"), at("state"));
  EXPECT_LT(at("state"), at("auto_start"));
  EXPECT_LT(at("auto_start"), at("last_end"));
  EXPECT_NE(host["last_end"]["error"].get<std::string>().find("menulet"), std::string::npos) << one.body;
  EXPECT_EQ(host["state"], 0);
}

// A registry that is present but empty stays empty: the default host, which a start without a file
// gets, is not put back, and the answer is an array, not null.
TEST(Routes, ListAnEmptyRegistryAsAnEmptyArray) {
  Orvane orvane(Orvane::TrayProgram::None);
  orvane.writeSettings(R"({"local_port":28100,"tray_hosts":{}})");
  auto server = orvane.startServing();
  EXPECT_EQ(get(kPort, "/trays/").body, "[]\n");
}

TEST(Licenses, AreServedWholeAndTheSameEveryTime) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const Answer first = get(kPort, "/licenses");
  EXPECT_EQ(first.contentType, kJson);
  const auto list = jsonOf(first);
  ASSERT_EQ(list.size(), 11u);
  for (const auto& item : list) {
    EXPECT_EQ(item.size(), 3u);
    EXPECT_FALSE(item["name"].get<std::string>().empty());
    EXPECT_NE(item["site"].get<std::string>().find("://"), std::string::npos);
    // Long enough to show a full text rather than a name or a link in its place.
    EXPECT_GT(item["license"].get<std::string>().size(), 500u) << item["name"];
  }
  EXPECT_EQ(get(kPort, "/licenses").body, first.body);
}

}  // namespace
}  // namespace orvane::testing
