#pragma once
// The tray-host registry: every configured tray icon, keyed by its id in decimal.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/model.h"

namespace orvane {

// Process states of a tray host.
namespace state {
inline constexpr std::int64_t kStopped = 0;
inline constexpr std::int64_t kError = 1;  // shown by the page, never set by the server
inline constexpr std::int64_t kRunning = 2;
inline constexpr std::int64_t kStarting = 3;
}  // namespace state

// An end of a tray process that nobody asked for, or a launch that failed.
struct ProcessEnd {
  std::int64_t At = 0;                 // Unix time in milliseconds
  std::optional<std::int64_t> Status;  // its exit status, when it exited
  std::int64_t Signal = 0;             // the signal that ended it, when one did
  std::string SignalName;
  std::string Error;  // why it could not be launched or waited for

  static constexpr auto fields() {
    return std::tuple{field("at", &ProcessEnd::At), field("status", &ProcessEnd::Status, true),
                      field("signal", &ProcessEnd::Signal, true), field("signal_name", &ProcessEnd::SignalName, true),
                      field("error", &ProcessEnd::Error, true)};
  }
};

// How the host's tray process has fared since the server started. Answered, never stored; only
// what there is to tell, so that the answers about a host that never ended by itself stay as
// they were.
struct RunHistory {
  std::int64_t Restarts = 0;  // by the supervisor, after ends nobody asked for
  std::optional<ProcessEnd> LastEnd;
  std::int64_t RestartAt = 0;  // Unix time in milliseconds of the restart waited for; 0 when none

  static constexpr auto fields() {
    return std::tuple{field("restarts", &RunHistory::Restarts, true), field("last_end", &RunHistory::LastEnd, true),
                      field("restart_at", &RunHistory::RestartAt, true)};
  }
};

// A tray host: the description its tray process shows, and what the server keeps beside it.
// Stored as one object: the description's members first, then the server's own.
struct Host {
  Response Description;
  bool RestartRequired = false;  // changed since its tray process last started
  std::int64_t State = state::kStopped;
  bool AutoStart = false;
  // A plugin host whose file has gone, or that must not run (why, when so). Found by every scan
  // of the plugin folder; written only while set, and reset at load.
  bool PluginMissing = false;
  std::string PluginRefused;
  RunHistory Runs;  // not among the fields: it stays off the disk

  // A plugin host runs only while its file is there and may run.
  bool MayStart() const { return !PluginMissing && PluginRefused.empty(); }

  static constexpr auto fields() {
    return std::tuple{inlined(&Host::Description),
                      field("restartrequired", &Host::RestartRequired),
                      field("state", &Host::State),
                      field("auto_start", &Host::AutoStart),
                      field("plugin_missing", &Host::PluginMissing, true),
                      field("plugin_refused", &Host::PluginRefused, true)};
  }
};

class Hosts {
 public:
  using Map = std::map<std::string, std::shared_ptr<Host>>;

  std::shared_ptr<Host> GetHost(std::int64_t id) const;
  bool Delete(std::int64_t id);
  // Stores a copy of the record under its id, replacing any record there, and returns it.
  // Call with the registry lock held.
  std::shared_ptr<Host> Update(const Host& host);
  // All records sorted by name, byte by byte.
  std::vector<std::shared_ptr<Host>> GetList() const;
  // Fills the picture of every host with a built-in icon; unknown names become "brick".
  void FillBuiltInIcons();

  Map& jsonValue() { return items_; }
  const Map& items() const { return items_; }

 private:
  Map items_;
};

}  // namespace orvane
