/*
 * Drives the tray program from outside: it starts a private session bus, a watcher, a loopback
 * HTTP server and the program itself, then reads what they did. Commands go out through busctl and
 * gdbus, and results come back as JSON, captured output or the lines the recorder writes. The bus
 * has to be up first, because the watcher and the clients take their environment from it. Server
 * handlers run on other threads than the test, so the answers, the request log and the hold flag
 * share one mutex.
 */
#include "tray/tray_fixture.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>

namespace orvane::traytest {

// The condition is tried before the clock is read, so even a zero limit gives one try. With a
// limit of 120 ms, tries fall at about 0, 50, 100 and 150 ms, the last one past the limit.
bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// ---- Workspace ----

Workspace::Workspace() {
  std::filesystem::create_directories(BinDir());
  // Both links lead to one program, which records the name it was started as, so a record tells
  // the two apart.
  std::filesystem::create_symlink(RECORD_ARGS, Path("bin/xdg-open"));
  std::filesystem::create_symlink(RECORD_ARGS, Path("bin/recorder"));
}

// A code of -1 means WaitExit had none to give. Output is collected after the wait.
RunResult Workspace::Run(const std::vector<std::string>& argv, const Env& env, std::chrono::milliseconds limit) {
  Child child({.argv = argv, .env = env});
  const auto code = child.WaitExit(limit);
  return {.code = code.value_or(-1), .out = child.Output(), .err = child.Errors()};
}

std::vector<Json> Workspace::Records() const {
  std::vector<Json> runs;
  std::istringstream lines(testing::readFile(RecordFile()));
  for (std::string line; std::getline(lines, line);) runs.push_back(Json::parse(line));
  return runs;
}

// Records are read again on each try, so runs added meanwhile count too. With no records it
// succeeds at once, so wait for the expected record first.
bool Workspace::WaitRecordedRunsCollected() const {
  return WaitFor([&] {
    const auto runs = Records();
    // A run's /proc entry stays until its parent collects it; one left to init counts as done,
    // since no task waits for it.
    return std::all_of(runs.begin(), runs.end(), [](const Json& r) {
      const std::string stat = testing::readFile("/proc/" + std::to_string(r["pid"].get<long>()) + "/stat");
      if (stat.empty()) return true;
      char state = 0;
      long parent = 0;
      // The process name stands in parentheses and may itself hold spaces or a parenthesis, so
      // fields are counted from the last one. "42 (recorder) Z 1" gives state Z and parent 1.
      const auto fields = stat.rfind(')');
      return fields != std::string::npos && std::sscanf(stat.c_str() + fields + 1, " %c %ld", &state, &parent) == 2 &&
             state == 'Z' && parent == 1;
    });
  });
}

// ---- PrivateBus, Watcher ----

PrivateBus::PrivateBus() {
  daemon_ = std::make_unique<Child>(
      Child::Options{.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}});
  // Waiting for the newline keeps a half-printed address from being taken.
  WaitFor([&] { return daemon_->Output().find('\n') != std::string::npos; });
  address_ = daemon_->Output();
  if (const auto nl = address_.find('\n'); nl != std::string::npos) address_.resize(nl);
}

Watcher::Watcher(const PrivateBus& bus, bool readItems) {
  std::vector<std::string> argv = {SNI_WATCHER};
  if (readItems) argv.emplace_back("--read");
  child_ = std::make_unique<Child>(Child::Options{.argv = argv, .env = bus.env(), .errorsInOutput = true});
  // The watcher prints this only once it owns its bus name, so an item started afterwards finds
  // it.
  WaitFor([&] { return child_->Output().starts_with("ready\n"); });
}

// Repeats are kept: the watcher prints a line for each registration, even of an item it already
// holds.
std::vector<std::string> Watcher::Registrations() const {
  std::vector<std::string> names;
  std::istringstream lines(child_->Output());
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("registered ")) names.push_back(line.substr(11));
  }
  return names;
}

std::vector<Json> Watcher::Reads() const {
  std::vector<Json> reads;
  std::istringstream lines(child_->Output());
  for (std::string line; std::getline(lines, line);) {
    // Output may be captured in the middle of a line, so a bad parse gives a discarded value
    // instead of throwing.
    if (line.starts_with("read ")) reads.push_back(Json::parse(line.substr(5), nullptr, false));
  }
  return reads;
}

// Counts from the watcher's start, not from this call: waiting for a second registration needs
// times = 2.
bool Watcher::WaitRegistered(const std::string& name, std::size_t times, std::chrono::milliseconds limit) const {
  return WaitFor(
      [&] {
        const auto names = Registrations();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), name)) >= times;
      },
      limit);
}

// ---- LocalServer ----

LocalServer::LocalServer() { Start(); }

LocalServer::~LocalServer() { Stop(); }

void LocalServer::serve(httplib::Server& s) {
  // The member pointer is followed when a request is answered, so a changed answer applies without
  // a restart.
  const auto answer = [this](const Answer LocalServer::*which) {
    return [this, which](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      // Logged before any hold, so a test can see that a key request has arrived while its answer
      // is still held back.
      requests_.push_back(req.path);
      // The wait gives up the mutex, so setters and other requests go on, and a key set during the
      // hold is the one sent.
      if (which == &LocalServer::key_) released_.wait(lock, [this] { return !holdingKey_; });
      const Answer& a = this->*which;
      res.status = a.status;
      if (!a.body.empty()) res.set_content(a.body, a.type.c_str());
    };
  };
  s.Get(R"(/tray/key/.*)", answer(&LocalServer::key_));
  s.Get(R"(/tray/[^/]+)", answer(&LocalServer::description_));
  s.Get("/feed", answer(&LocalServer::feed_));
}

void LocalServer::Start() {
  server_ = std::make_unique<httplib::Server>();
  serve(*server_);
  // A restart takes the same port again, so addresses handed out earlier stay valid. Stop must
  // come before another Start, since assigning over a joinable thread ends the process.
  if (port_ == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    server_->bind_to_port("127.0.0.1", port_);
  }
  thread_ = std::thread([s = server_.get()] { s->listen_after_bind(); });
  WaitFor([&] { return server_->is_running(); }, 5s);
}

void LocalServer::Stop() {
  if (!server_) return;
  // A handler still waiting on the hold would keep the server from finishing, and the join below
  // would hang.
  HoldKeyAnswers(false);
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

void LocalServer::SetDescription(Answer answer) {
  std::lock_guard lock(mutex_);
  description_ = std::move(answer);
}
void LocalServer::SetKey(Answer answer) {
  std::lock_guard lock(mutex_);
  key_ = std::move(answer);
}
void LocalServer::SetFeed(Answer answer) {
  std::lock_guard lock(mutex_);
  feed_ = std::move(answer);
}
void LocalServer::HoldKeyAnswers(bool hold) {
  {
    std::lock_guard lock(mutex_);
    holdingKey_ = hold;
  }
  released_.notify_all();
}

std::vector<std::string> LocalServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// The log survives restarts, and prefixes overlap: "/tray/" counts "/tray/key/" requests too.
int LocalServer::Count(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(requests_.begin(), requests_.end(), [&](const std::string& p) { return p.starts_with(prefix); }));
}

// ---- BusClient ----

std::ostream& operator<<(std::ostream& out, const MenuRow& row) {
  return out << "{" << row.id << ", " << row.type << ", \"" << row.label << "\"}";
}

// Gives the whole object with "type" and "data", unlike Call, which gives only the data; null if
// busctl fails.
Json BusClient::Property(const std::string& dest, const std::string& path, const std::string& interface,
                         const std::string& name) {
  const auto r = ws_.Run({"busctl", "--user", "--json=short", "get-property", dest, path, interface, name}, env_);
  if (r.code != 0) return nullptr;
  return Json::parse(r.out, nullptr, false);
}

Json BusClient::Call(const std::vector<std::string>& callArgs) {
  // The "--" keeps arguments such as "-1" from being read as options.
  std::vector<std::string> argv = {"busctl", "--user", "--json=short", "call", "--"};
  argv.insert(argv.end(), callArgs.begin(), callArgs.end());
  const auto r = ws_.Run(argv, env_);
  if (r.code != 0) return nullptr;
  // A reply without values prints nothing; the empty array tells that success from the null of a
  // failure.
  if (r.out.empty()) return Json::array();
  const auto parsed = Json::parse(r.out, nullptr, false);
  return parsed.is_object() ? parsed["data"] : nullptr;
}

bool BusClient::HasName(const std::string& name) {
  const auto data =
      Call({"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", "s", name});
  return data.is_array() && !data.empty() && data[0] == true;
}

std::vector<MenuRow> BusClient::Menu(const std::string& dest) {
  const auto data = Call({dest, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", "iias", "0", "-1", "0"});
  std::vector<MenuRow> rows;
  if (!data.is_array() || data.size() != 2) return rows;
  // data[0] is the layout's revision and data[1] the root as id, properties, children. Only
  // top-level rows are gathered, and a property the item leaves out keeps the row's default.
  for (const auto& child : data[1][2]) {
    const auto& node = child["data"];
    MenuRow row;
    row.id = node[0].get<std::int32_t>();
    const auto& props = node[1];
    if (props.contains("type")) row.type = props["type"]["data"].get<std::string>();
    if (props.contains("label")) row.label = props["label"]["data"].get<std::string>();
    rows.push_back(row);
  }
  return rows;
}

std::string BusClient::Label(const std::string& dest, std::int32_t id) {
  for (const auto& row : Menu(dest)) {
    if (row.id == id) return row.label;
  }
  return "<no item " + std::to_string(id) + ">";
}

// A failed call gives the "no item" text too.
std::string BusClient::Note(const std::string& dest, std::int32_t id) {
  const auto data =
      Call({dest, "/MenuBar", "com.canonical.dbusmenu", "GetProperty", "is", std::to_string(id), "accessible-desc"});
  if (!data.is_array() || data.empty()) return "<no item " + std::to_string(id) + ">";
  return data[0]["data"].get<std::string>();
}

RunResult BusClient::Gdbus(std::vector<std::string> args) {
  args.insert(args.begin(), {"gdbus"});
  return ws_.Run(args, env_);
}

// kdeStyle changes only the type of the event's data, a string instead of an int32.
RunResult BusClient::Click(const std::string& dest, std::int32_t id, bool kdeStyle) {
  return Gdbus({"call", "--session", "--dest", dest, "--object-path", "/MenuBar", "--method",
                "com.canonical.dbusmenu.Event", std::to_string(id), "clicked", kdeStyle ? "<\"\">" : "<int32 0>", "0"});
}

RunResult BusClient::Event(const std::string& dest, std::int32_t id, const std::string& kind) {
  return Gdbus({"call", "--session", "--dest", dest, "--object-path", "/MenuBar", "--method",
                "com.canonical.dbusmenu.Event", std::to_string(id), kind, "<int32 0>", "0"});
}

// ---- Menulet ----

Menulet::Menulet(Workspace& ws, const Env& busEnv, const std::vector<std::string>& args) {
  Env env = busEnv;
  // The workspace's folder comes first, so a lookup of xdg-open finds the recorder, while other
  // commands still resolve.
  env["PATH"] = ws.BinDir() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  env["ORVANE_TEST_RECORD"] = ws.RecordFile();
  std::vector<std::string> argv = {MENULET};
  argv.insert(argv.end(), args.begin(), args.end());
  child_ = std::make_unique<Child>(Child::Options{.argv = argv, .env = env, .errorsInOutput = true});
}

// ---- a known icon ----

std::string TwoByTwoIco() {
  std::string ico;
  const auto u16 = [&](unsigned v) {
    ico += static_cast<char>(v & 0xFF);
    ico += static_cast<char>(v >> 8);
  };
  const auto u32 = [&](unsigned v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u16(0);
  u16(1);
  u16(1);
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  ico += std::string("\x02\x02\x00\x00", 4);
  u16(1);
  u16(32);
  // Header, four pixels of 4 bytes, and mask: 64 bytes. They start at offset 22, after the 6-byte
  // file header and one 16-byte entry.
  u32(40 + 16 + 8);
  u32(22);
  u32(40);
  u32(2);
  // Twice the picture's height, as the colour rows and the mask rows are counted together.
  u32(4);
  u16(1);
  u16(32);
  for (int i = 0; i < 6; ++i) u32(0);
  // Bottom row first, each pixel B, G, R, A.
  ico += std::string(
      "\xFF\x00\x00\xFF"
      "\xFF\xFF\xFF\x00",
      8);  // blue; transparent white
  ico += std::string(
      "\x00\x00\xFF\xFF"
      "\x00\xFF\x00\x80",
      8);                       // red; half-transparent green
  // Each mask row of two bits is padded to 4 bytes, so two rows take 8.
  ico += std::string(8, '\0');  // the mask: nothing masked
  return ico;
}

// The pixels of TwoByTwoIco, top row first and as A, R, G, B: the green stored as 00 FF 00 80
// becomes 80 00 FF 00. Change both together.
std::vector<int> TwoByTwoArgb() {
  return {0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00, 0xFF, 0x00,   // red, half-transparent green
          0xFF, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF};  // blue, transparent white
}

}  // namespace orvane::traytest
