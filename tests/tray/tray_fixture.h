#pragma once
// What the tray tests run against: a private session bus, a watcher of their own, a local HTTP
// server in the settings server's place, the real menulet, and busctl/gdbus to look at it.

#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child.h"
#include "unit/temp_dir.h"

namespace orvane::traytest {

using namespace std::chrono_literals;
using Json = nlohmann::json;

using testing::Child;
using testing::Env;

// Polls until `ready` holds; false when the limit passed first.
bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit = 15s);

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

// A folder per test, for the bus, records and outputs.
class Workspace {
 public:
  Workspace();
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
  // Runs a tool to its end (killed after the limit).
  RunResult Run(const std::vector<std::string>& argv, const Env& env, std::chrono::milliseconds limit = 15s);

  // The recording program's runs, one JSON object each, in the order they ended.
  std::vector<Json> Records() const;
  // Until every recorded run has ended and been collected: an item's task takes its next click
  // only then, and a run writes its record before it ends.
  bool WaitRecordedRunsCollected() const;
  std::string RecordFile() const { return Path("record.jsonl"); }
  std::string BinDir() const { return Path("bin"); }

 private:
  testing::TempDir dir_;
};

// dbus-daemon --session of the test's own.
class PrivateBus {
 public:
  PrivateBus();
  const std::string& address() const { return address_; }
  Env env() const { return {{"DBUS_SESSION_BUS_ADDRESS", address_}}; }

 private:
  std::unique_ptr<Child> daemon_;
  std::string address_;
};

class Watcher {
 public:
  // `readItems`: read each item the moment it registers, as a host does (see Reads).
  explicit Watcher(const PrivateBus& bus, bool readItems = false);
  // Bus names registered so far, in order, repeats included.
  std::vector<std::string> Registrations() const;
  // What was read of each registration: {"item", "properties", "menu" (the top-level lines'
  // labels, "-" for a separator), "error"}.
  std::vector<Json> Reads() const;
  bool WaitRegistered(const std::string& name, std::size_t times = 1, std::chrono::milliseconds limit = 15s) const;
  void Stop() { child_->Kill(); }

 private:
  std::unique_ptr<Child> child_;
};

// The settings server's part in the tray process's life: GET /tray/<id> and
// GET /tray/key/<hid>, plus a feed for API items, all answered as the test sets them.
class LocalServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string type = "application/json";
  };

  LocalServer();
  ~LocalServer();
  int port() const { return port_; }
  std::string portArg() const { return ":" + std::to_string(port_); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1" + portArg() + path; }

  void SetDescription(Answer answer);
  void SetKey(Answer answer);
  void SetFeed(Answer answer);
  // While held, liveness requests are counted and then left unanswered, as by a server too
  // busy to answer; letting go answers those still waiting.
  void HoldKeyAnswers(bool hold);
  // Paths asked so far, in order.
  std::vector<std::string> Requests() const;
  int Count(const std::string& prefix) const;

  // Closes the port, as a server that went away; Start listens on the same port again.
  void Stop();
  void Start();

 private:
  void serve(httplib::Server& server);

  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool holdingKey_ = false;
  Answer description_;
  Answer key_{200, "true\n", "application/json"};
  Answer feed_{200, "[]", "application/json"};
  std::vector<std::string> requests_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

struct MenuRow {
  std::int32_t id = 0;
  std::string type;
  std::string label;
  bool operator==(const MenuRow&) const = default;
};
std::ostream& operator<<(std::ostream& out, const MenuRow& row);

// busctl and gdbus on the private bus.
class BusClient {
 public:
  BusClient(Workspace& ws, const PrivateBus& bus) : ws_(ws), env_(bus.env()) {}

  // {"type": ..., "data": ...} of a property, null when it cannot be read.
  Json Property(const std::string& dest, const std::string& path, const std::string& interface,
                const std::string& name);
  Json ItemProperty(const std::string& dest, const std::string& name) {
    return Property(dest, "/StatusNotifierItem", "org.kde.StatusNotifierItem", name);
  }
  // The output values of a call, null when it failed.
  Json Call(const std::vector<std::string>& callArgs);
  bool HasName(const std::string& name);
  // The root's children as the host sees them; empty when the menu cannot be read.
  std::vector<MenuRow> Menu(const std::string& dest);
  std::string Label(const std::string& dest, std::int32_t id);
  // An item's description ("accessible-desc"), empty when it has none.
  std::string Note(const std::string& dest, std::int32_t id);
  // A "clicked" event with int32 0 (libdbusmenu, GNOME) or "" (KDE) as its data.
  RunResult Click(const std::string& dest, std::int32_t id, bool kdeStyle = false);
  RunResult Event(const std::string& dest, std::int32_t id, const std::string& kind);
  RunResult Gdbus(std::vector<std::string> args);
  const Env& env() const { return env_; }

 private:
  Workspace& ws_;
  Env env_;
};

// The real menulet, with the recording program first on PATH as xdg-open and as "recorder".
class Menulet {
 public:
  Menulet(Workspace& ws, const Env& busEnv, const std::vector<std::string>& args);
  std::string BusName() const { return "org.kde.StatusNotifierItem-" + std::to_string(child_->pid()) + "-1"; }
  Child& process() { return *child_; }
  std::string Output() const { return child_->Output(); }

 private:
  std::unique_ptr<Child> child_;
};

// The bytes of a 2x2 icon with one 32-bit image: red, half-transparent green / blue,
// transparent white; and the IconPixmap bytes it must give (A, R, G, B, top row first).
std::string TwoByTwoIco();
std::vector<int> TwoByTwoArgb();

}  // namespace orvane::traytest
