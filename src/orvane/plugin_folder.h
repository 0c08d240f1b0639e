#pragma once
// The plugin folder: a program in it prints a tray menu, and each gets a tray host of its own.
// The server keeps the hosts in step with the folder: a new plugin gets a host, a changed one
// runs again, and a removed one takes its host along, unless the user changed that host: then
// it stays, stopped and marked missing, with all the user set.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "orvane/config/cfg.h"
#include "orvane/supervision/supervisor.h"
#include "platform/plugin_folder.h"

namespace orvane {

inline constexpr const char* kPluginFolder = "plugins";

class PluginFolder {
 public:
  PluginFolder(Base& cfg, Supervisor& supervisor) : cfg_(cfg), supervisor_(supervisor) {}

  // Makes the folder when it is missing and reads it. Starts nothing: the server's start
  // starts the hosts marked for it, and the supervisor refuses those that may not run.
  Result<void> Open();
  // From now on, every change in the folder reads it again and starts, stops or restarts the
  // hosts that follow it.
  Result<void> Watch();

  // With a trailing separator; empty before Open.
  std::string Folder() const { return folder_; }
  // Why nothing in the folder runs; empty while it may. Call with the registry lock held.
  const std::string& Refusal() const { return refusal_; }

 private:
  struct Moves {
    std::vector<std::int64_t> start, stop, restart, forget;
  };
  // Brings the registry in step with the folder; call with the registry lock held.
  Moves scan();
  void follow(const Moves& moves);

  Base& cfg_;
  Supervisor& supervisor_;
  std::string folder_;
  std::mutex scanning_;  // one scan and its moves at a time
  // Guarded by the registry lock:
  std::string refusal_;
  struct Seen {
    std::string stamp;  // ChangeStamp, as last seen
    std::string name;   // that a host made from it gets, read when first seen there; empty before
  };
  std::map<std::string, Seen> seen_;  // by file name
  std::unique_ptr<platform::FolderWatch> watch_;
};

}  // namespace orvane
