#pragma once
// Runs the tray process of one tray host: launches it, notices its end, stops and restarts it,
// and keeps the host's state and liveness key up to date.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/result.h"
#include "orvane/config/hosts.h"
#include "platform/platform.h"

namespace orvane {

// One per host id, held by the Supervisor. Its methods take the registry lock themselves to
// write the host's State, HID and RestartRequired, so call them WITHOUT the registry lock held;
// none of them holds it while waiting.
//
// It writes into the record that the registry holds under its host's id at that moment: an
// edit that replaces the record takes the writes along, and a host gone from the registry gets
// no more writes and no new run.
//
// A run lasts from Start (or the hand-over of a restart) until its process has been collected;
// the host's HID is non-empty exactly during a run. Each run has one task of its own that
// launches the process and waits for its end.
class ProcessManager : public std::enable_shared_from_this<ProcessManager> {
 public:
  using LaunchFn = std::function<Result<std::unique_ptr<platform::Process>>(const platform::LaunchOptions& options)>;
  struct Setup {
    std::string programDir;  // with its trailing separator; the tray program lies there
    // The registry lock, shared so that a run ending after the configuration is gone stays safe.
    std::shared_ptr<std::mutex> registryLock;
    Hosts* registry = nullptr;  // read only with the lock held, and never once retired
    LaunchFn launch = platform::Launch;
  };

  // How long a tray process asked to end has to take its icon away before it is killed.
  static constexpr std::chrono::milliseconds kEndGrace{1000};

  static std::shared_ptr<ProcessManager> Create(Setup setup, std::int64_t hostId);

  // Begins a run that tells the tray process `port`, and returns at once: RestartRequired
  // false, state starting, a fresh key. While a run is active it does nothing at all, so it
  // never disturbs that run.
  void Start(std::int64_t port);
  // Orders the current run to end: its process is asked to end now, or as soon as its launch
  // returns, and killed if it still runs kEndGrace later. Returns at once; does nothing without a
  // run. Cancels a restart in progress.
  void Stop();
  // Ends the current run and begins the next one; returns once the old process has been
  // collected and the new run has begun. The state reads starting throughout. Without a run
  // it just starts.
  void Restart(std::int64_t port);
  // Stops for good: from now on the manager writes into no record and begins no run, so that
  // it may outlive its host and the registry.
  void Retire();
  // Waits until no run is active, or until `deadline`; true when none is.
  bool WaitUntilIdle(std::chrono::steady_clock::time_point deadline);

 private:
  struct Run;

  ProcessManager(Setup setup, std::int64_t hostId);
  // The host's current record, or null; with the registry lock held.
  Host* currentHost();
  // With the registry lock and mutex_ held.
  void beginRun(Host& host, std::int64_t port);
  void stopRun();  // with mutex_ held
  void supervise(const std::shared_ptr<Run>& run, std::vector<std::string> args);
  void endRun(const std::shared_ptr<Run>& run);

  const Setup setup_;
  const std::string program_;
  const std::int64_t hostId_;
  bool retired_ = false;  // guarded by the registry lock

  std::mutex mutex_;  // guards run_ and the runs' members; taken after the registry lock
  std::condition_variable ended_;
  std::shared_ptr<Run> run_;  // the active run, or none
};

}  // namespace orvane
