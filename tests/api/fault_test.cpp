// The server under faults and load: killed in the middle of saving, tray processes and the
// server itself killed from outside, feeds that never answer, and a registry of many hosts.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "api/forms.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::int64_t stateOf(int host) {
  const Answer a = get(kPort, "/tray/status/" + std::to_string(host));
  return a.status == 200 ? jsonOf(a)["state"].get<std::int64_t>() : -1;
}

// ---- killed while saving ----

constexpr std::string_view kOneHost =
    R"({"local_port":28100,"tray_hosts":{"5":{"id":5,"name":"Start","auto_start":false,)"
    R"("icon":{"IsDefault":true,"Defaultname":"brick","B64":""}}}})";

// Names of changing length, so that a file cut short or mixed from two saves cannot pass for one.
std::string saveName(int n) {
  return "save " + std::to_string(n) + " " + std::string(static_cast<std::size_t>(n * 397 % 6000), 'x');
}

Fields renameTo(const std::string& name) {
  return {{"TargetID", "5"},      {"Name", name},          {"Tooltip", "renamed"},  {"ShowName", "true"},
          {"AutoStart", "false"}, {"Icontype", "default"}, {"IconDefault", "brick"}};
}

// The renamed host's name in a saved file, shortened for messages.
std::string nameIn(const nlohmann::json& file) {
  const nlohmann::json::json_pointer name("/tray_hosts/5/name");
  return file.contains(name) ? file[name].get<std::string>().substr(0, 12) : "(none)";
}

TEST(KilledWhileSaving, TheFileIsAlwaysTheLastConfirmedSaveOrTheOneUnderWay) {
  Orvane orvane(Orvane::TrayProgram::None);
  orvane.writeSettings(kOneHost);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);

  constexpr int kSaves = 200;
  int sent = 0;
  for (int round = 1; sent < kSaves; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto server = orvane.startServing();
    ASSERT_TRUE(server->Running());

    std::mutex mutex;
    std::optional<nlohmann::json> confirmed;  // the file as it was after the newest confirmed save
    std::string underWay;                     // the name of the save sent and not confirmed yet
    std::atomic<int> confirmedCount = 0;
    int sentThisRound = 0;
    std::thread saver([&] {
      for (int n = sent;; ++n) {
        const std::string name = saveName(n);
        {
          std::lock_guard lock(mutex);
          underWay = name;
          ++sentThisRound;
        }
        const Answer a = postForm("/tray/edit", renameTo(name));
        if (a.status == 0) return;  // killed
        if (jsonOf(a)["name"] != name) {
          ADD_FAILURE() << "save " << n << " answered " << a.status << " " << a.body.substr(0, 200);
          return;
        }
        // Nothing else writes until the next save is sent: this is the confirmed state.
        auto state = nlohmann::json::parse(readFile(orvane.settingsFile()), nullptr, false);
        std::lock_guard lock(mutex);
        confirmed = std::move(state);
        underWay.clear();
        ++confirmedCount;
      }
    });

    // At least one confirmed save per round, so that the one under way is known exactly.
    const int killAfter = std::uniform_int_distribution<int>(1, std::min(20, kSaves - sent))(random);
    const bool reached = eventually([&] { return confirmedCount >= killAfter || !server->Running(); }, 60s);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
    server->Kill();
    saver.join();
    ASSERT_TRUE(reached) << "saves stalled at " << confirmedCount;

    const auto now = nlohmann::json::parse(readFile(orvane.settingsFile()), nullptr, false);
    ASSERT_FALSE(now.is_discarded()) << "settings.json does not parse after the kill";
    std::lock_guard lock(mutex);
    ASSERT_TRUE(confirmed.has_value());
    ASSERT_FALSE(confirmed->is_discarded());
    nlohmann::json inFlight = *confirmed;
    if (!underWay.empty()) inFlight["tray_hosts"]["5"]["name"] = underWay;
    EXPECT_TRUE(now == *confirmed || now == inFlight)
        << "the file holds \"" << nameIn(now) << "\", last confirmed \"" << nameIn(*confirmed) << "\", under way \""
        << underWay.substr(0, 12) << "\"";
    sent += sentThisRound;
  }

  // The server starts on what is left and serves it.
  auto server = orvane.startServing();
  const auto file = nlohmann::json::parse(readFile(orvane.settingsFile()));
  EXPECT_EQ(jsonOf(get(kPort, "/tray/5"))["name"], file["tray_hosts"]["5"]["name"]);
}

// ---- tray processes and the server killed from outside ----

// The real tray program beside the server; without a session bus it shows nothing but keeps
// its liveness check.
void useRealTray(const Orvane& orvane) { fs::copy_file(buildDir() + "/menulet", orvane.programDir() / "menulet"); }

// The tray processes a server runs: its children called menulet.
std::vector<int> trayProcessesOf(int server) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readFile(entry.path() / "stat");  // "pid (comm) state ppid ..."
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    if (parent == server && state != 'Z' && stat.substr(open + 1, close - open - 1) == "menulet") {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

TEST(TrayKilledFromOutside, ShowsStoppedAtOnceAndComesBackUnlessAutomaticRestartIsOff) {
  for (const bool autoRestart : {true, false}) {
    SCOPED_TRACE(autoRestart ? "automatic restart on" : "automatic restart off");
    Orvane orvane(Orvane::TrayProgram::None);
    useRealTray(orvane);
    orvane.writeSettings(R"({"local_port":28100,"auto_restart":)" + std::string(autoRestart ? "true" : "false") +
                         R"(,"tray_hosts":{"5":{"id":5,"name":"Manual","auto_start":false}}})");
    auto server = orvane.startServing();
    get(kPort, "/tray/action/start/5");
    ASSERT_TRUE(eventually([&] { return stateOf(5) == 2 && trayProcessesOf(server->pid()).size() == 1; }));
    const int tray = trayProcessesOf(server->pid()).front();

    ::kill(tray, SIGKILL);
    const auto killed = Clock::now();
    EXPECT_TRUE(eventually([] { return stateOf(5) == 0; }, 1s))
        << "after " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count() << " ms";
    if (autoRestart) {
      ASSERT_TRUE(eventually([&] {
        const auto trays = trayProcessesOf(server->pid());
        return stateOf(5) == 2 && trays.size() == 1 && trays.front() != tray;
      }));
    } else {
      // Watched for longer than the first wait before a restart: no new process, no other state.
      const auto until = Clock::now() + 1500ms;
      while (Clock::now() < until) {
        ASSERT_EQ(stateOf(5), 0);
        ASSERT_TRUE(trayProcessesOf(server->pid()).empty());
        std::this_thread::sleep_for(50ms);
      }
    }
    // Every answer about the host tells it; the file holds none of it.
    for (const auto& [route, pointer] : {std::pair{"/tray/5", ""}, {"/trays/", "/0"}, {"/tray/status/5", ""}}) {
      SCOPED_TRACE(route);
      const auto answer = jsonOf(get(kPort, route))[nlohmann::json::json_pointer(pointer)];
      EXPECT_EQ(answer.value("restarts", 0), autoRestart ? 1 : 0);
      EXPECT_EQ(answer["last_end"]["signal"], SIGKILL);
      EXPECT_EQ(answer["last_end"]["signal_name"], "SIGKILL");
      EXPECT_FALSE(answer["last_end"].contains("status"));
      EXPECT_FALSE(answer.contains("restart_at"));
    }
    // A save writes every host as it is in memory.
    ASSERT_EQ(postForm("/settings/save", {{"Port", "28100"}, {"AutoRestart", autoRestart ? "true" : "false"}}).status,
              200);
    const std::string file = readFile(orvane.settingsFile());
    ASSERT_NE(file.find("Manual"), std::string::npos);
    for (const char* member : {"restarts", "last_end", "restart_at", "signal"}) {
      EXPECT_EQ(file.find(member), std::string::npos) << member << " in " << file;
    }
  }
}

// Processes orphaned by the killed server become ours, so that we can see them end and
// collect them.
class Orphans {
 public:
  Orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~Orphans() {
    for (const int pid : watched_) {
      if (gone_.contains(pid)) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  void watch(const std::vector<int>& pids) { watched_.insert(pids.begin(), pids.end()); }
  bool allGone() {
    for (const int pid : watched_) {
      if (gone_.contains(pid)) continue;
      if (::waitpid(pid, nullptr, WNOHANG) == pid || (::kill(pid, 0) != 0 && errno == ESRCH)) gone_.insert(pid);
    }
    return gone_.size() == watched_.size();
  }

 private:
  std::set<int> watched_;
  std::set<int> gone_;
};

constexpr std::string_view kThreeAutoStartHosts =
    R"({"local_port":28100,"tray_hosts":{"5":{"id":5,"name":"A","auto_start":true},)"
    R"("6":{"id":6,"name":"B","auto_start":true},"7":{"id":7,"name":"C","auto_start":true}}})";

TEST(ServerKilled, EveryTrayProcessItStartedEndsWithinFortyOneSeconds) {
  struct Case {
    const char* name;
    bool settled;  // past the tray processes' first fetch of their description
  };
  const Case cases[] = {{"trays settled", true}, {"trays still starting", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Orphans orphans;
    Orvane orvane(Orvane::TrayProgram::None);
    useRealTray(orvane);
    orvane.writeSettings(kThreeAutoStartHosts);
    auto server = orvane.startServing();
    std::vector<int> trays;
    ASSERT_TRUE(eventually([&] {
      trays = trayProcessesOf(server->pid());
      return trays.size() == 3;
    }));
    orphans.watch(trays);
    if (c.settled) {
      ASSERT_TRUE(eventually([] { return stateOf(5) == 2 && stateOf(6) == 2 && stateOf(7) == 2; }));
      // A tray process waits a second before it fetches its description.
      std::this_thread::sleep_for(2500ms);
    }
    ::kill(server->pid(), SIGKILL);
    const auto killed = Clock::now();
    // Taken for gone after 30 s without an answer, at the first check after that.
    EXPECT_TRUE(eventually([&] { return orphans.allGone(); }, 41s))
        << "still running after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count() << " ms";
  }
}

// ---- liveness while API entry tests hang ----

// Accepts connections and never answers them.
class SilentServer {
 public:
  explicit SilentServer(int port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 64), 0);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{.fd = listener_, .events = POLLIN, .revents = 0};
        if (::poll(&p, 1, 50) != 1) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        accepted_.push_back(fd);
      }
    });
  }
  ~SilentServer() {
    stop_ = true;
    thread_.join();
    for (const int fd : accepted_) ::close(fd);
    ::close(listener_);
  }
  std::size_t accepted() {
    std::lock_guard lock(mutex_);
    return accepted_.size();
  }

 private:
  int listener_ = -1;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::vector<int> accepted_;
  std::thread thread_;
};

// A request sent whole on a connection of its own, whose answer is left unread.
int sendUnanswered(const std::string& request) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(kPort));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  EXPECT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::write(sock, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  return sock;
}

TEST(LivenessUnderHangingFetches, EveryLivenessAnswerComesWithinASecond) {
  constexpr int kSilentPort = 28197;
  SilentServer silent(kSilentPort);
  Orvane orvane;
  orvane.writeSettings(R"({"local_port":28100,"tray_hosts":{"5":{"id":5,"name":"Live","auto_start":false}}})");
  auto server = orvane.startServing();
  get(kPort, "/tray/action/start/5");
  ASSERT_TRUE(eventually([] { return stateOf(5) == 2; }));
  const std::string hid = jsonOf(get(kPort, "/tray/5"))["hid"];

  const std::string form =
      "ApiURL=" + httplib::detail::encode_query_param("http://127.0.0.1:" + std::to_string(kSilentPort) + "/feed") +
      "&Name=n";
  const std::string test =
      "POST /tray/entry/add/apiget/test HTTP/1.1\r\nHost: 127.0.0.1:28100\r\nX-Requested-With: XMLHttpRequest\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(form.size()) + "\r\n\r\n" + form;
  std::vector<int> hanging;
  for (int i = 0; i < 8; ++i) hanging.push_back(sendUnanswered(test));
  ASSERT_TRUE(eventually([&] { return silent.accepted() == 8; })) << silent.accepted() << " fetches under way";

  for (int i = 0; i < 200; ++i) {
    const auto asked = Clock::now();
    const Answer a = get(kPort, "/tray/key/" + hid);
    const auto took = Clock::now() - asked;
    ASSERT_EQ(a.body, "true\n") << "request " << i;
    ASSERT_LE(took, 1s) << "request " << i << " took "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
  // The eight were waiting all along.
  for (const int sock : hanging) {
    pollfd p{.fd = sock, .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "an API entry test was answered";
    ::close(sock);
  }
}

// ---- a crowd of connections ----

// Connections the accept queues of this network namespace had no room for: the kernel drops
// their handshakes, and their callers wait a second or more to try again.
long listenOverflows() {
  std::ifstream netstat("/proc/net/netstat");
  std::string names;
  std::string values;
  while (std::getline(netstat, names) && std::getline(netstat, values)) {
    if (!names.starts_with("TcpExt:")) continue;
    std::istringstream n(names);
    std::istringstream v(values);
    std::string name;
    std::string value;
    while (n >> name && v >> value) {
      if (name == "ListenOverflows") return std::stol(value);
    }
  }
  return -1;
}

TEST(Crowd, AThousandConnectionsAtOnceAreAllTakenAndAnswered) {
  constexpr int kConnections = 1000;
  // The test holds every client end at once; a soft limit of 1024 descriptors would not do.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  files.rlim_cur = files.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < kConnections + 64)
    GTEST_SKIP() << "this machine allows only " << files.rlim_cur << " descriptors";
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const long overflowsBefore = listenOverflows();
  ASSERT_GE(overflowsBefore, 0);

  const std::string request = "GET /key HTTP/1.1\r\nHost: 127.0.0.1:28100\r\nConnection: close\r\n\r\n";
  std::vector<pollfd> waiting;
  std::vector<std::string> answers(kConnections);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(kPort));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  for (int i = 0; i < kConnections; ++i) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(sock, 0);
    (void)::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    waiting.push_back({.fd = sock, .events = POLLOUT, .revents = 0});
  }
  // Each sends its request once connected and reads its answer until the server closes.
  for (std::size_t open = waiting.size(); open > 0;) {
    ASSERT_GT(::poll(waiting.data(), waiting.size(), 60'000), 0) << open << " connections without an answer";
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      pollfd& p = waiting[i];
      if (p.fd < 0 || p.revents == 0) continue;
      ssize_t n = 0;
      if (p.events == POLLOUT) {
        n = ::send(p.fd, request.data(), request.size(), MSG_NOSIGNAL);
        p.events = POLLIN;
      } else {
        char buf[4096];
        n = ::recv(p.fd, buf, sizeof buf, 0);
        if (n > 0) answers[i].append(buf, static_cast<std::size_t>(n));
      }
      if (n <= 0) {
        ::close(p.fd);
        p.fd = -1;
        --open;
      }
    }
  }
  int answered = 0;
  for (const std::string& answer : answers) answered += answer.starts_with("HTTP/1.1 200 ") ? 1 : 0;
  EXPECT_EQ(answered, kConnections);
  EXPECT_EQ(listenOverflows(), overflowsBefore);
}

// ---- a large registry ----

TEST(ManyHosts, FiveHundredLoadAndAreAllListed) {
  constexpr int kHosts = 500;
  const std::array<const char*, 3> builtIn{"brick", "glass", "user"};
  std::string hosts;
  for (int id = 1; id <= kHosts; ++id) {
    if (!hosts.empty()) hosts += ',';
    // Every other host has an icon of its own; the others a built-in one the server fills in.
    const std::string icon = id % 2 == 0
                                 ? R"({"IsDefault":false,"Defaultname":"","B64":"AAABAA=="})"
                                 : std::string(R"({"IsDefault":true,"Defaultname":")") +
                                       builtIn[static_cast<std::size_t>(id) % builtIn.size()] + R"(","B64":""})";
    hosts += "\"" + std::to_string(id) + "\":{\"id\":" + std::to_string(id) + ",\"name\":\"Host " + std::to_string(id) +
             "\",\"auto_start\":false,\"icon\":" + icon +
             ",\"tentries\":[{\"name\":\"Open\",\"dtype\":\"openurl\",\"tooltip\":\"\",\"data\":{\"location\":"
             "\"https://example.org/" +
             std::to_string(id) + "\"},\"id\":1}]}";
  }
  Orvane orvane(Orvane::TrayProgram::None);
  orvane.writeSettings(R"({"local_port":28100,"tray_hosts":{)" + hosts + "}}");
  auto server = orvane.startServing();

  const Answer list = get(kPort, "/trays/");
  ASSERT_EQ(list.status, 200);
  const auto all = jsonOf(list);
  ASSERT_TRUE(all.is_array());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kHosts));
  std::set<std::int64_t> ids;
  for (const auto& host : all) {
    const std::int64_t id = host["id"];
    ids.insert(id);
    EXPECT_EQ(host["name"], "Host " + std::to_string(id));
    EXPECT_EQ(host["tentries"].size(), 1u) << id;
    EXPECT_FALSE(host["icon"]["B64"].get<std::string>().empty()) << id;
    EXPECT_EQ(host["state"], 0) << id;
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kHosts));
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), kHosts);
}

}  // namespace
}  // namespace orvane::testing
