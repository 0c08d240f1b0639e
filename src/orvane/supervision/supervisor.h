#pragma once
// Supervision of the tray processes: one process manager per tray host, found by the host's id.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "orvane/config/cfg.h"
#include "orvane/supervision/process_manager.h"

namespace orvane {

// Call its methods without the registry lock held: they take it themselves, and a restart
// waits for the old process. Each run tells its tray process the port configured when it
// begins.
class Supervisor {
 public:
  // The tray program lies in `programDir`. The configuration must outlive the supervisor; its
  // "auto_restart" decides whether processes that end by themselves are launched again.
  Supervisor(Base& cfg, std::string programDir, ProcessManager::LaunchFn launch = platform::Launch,
             BackOff backOff = {});
  // Ends every run; a run still ending then writes into no record.
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Begins a run of the host's tray process unless one is active. A host that the registry
  // does not hold gets none, nor a plugin host whose file is missing or may not run.
  void Start(std::int64_t hostId);
  // Ends the active run and begins the next; returns once the old process has been collected.
  void Restart(std::int64_t hostId);
  // Orders the active run to end; returns at once.
  void Stop(std::int64_t hostId);
  // For a host that has left the registry: ends its run and drops its manager for good.
  void Forget(std::int64_t hostId);
  // Ends every run for good, as at the program's end: no run begins afterwards. Waits until
  // their processes have been collected, or until `limit` has passed; true when they have.
  bool EndAll(std::chrono::milliseconds limit);

 private:
  // The host's manager, made on first use; none while the registry does not hold the host.
  std::shared_ptr<ProcessManager> managerFor(std::int64_t hostId);
  // The host's manager if it has one.
  std::shared_ptr<ProcessManager> existingManager(std::int64_t hostId);

  Base& cfg_;
  const ProcessManager::Setup setup_;
  std::map<std::int64_t, std::shared_ptr<ProcessManager>> managers_;  // guarded by the registry lock
  bool ended_ = false;                                                // by EndAll; guarded by the registry lock
};

}  // namespace orvane
