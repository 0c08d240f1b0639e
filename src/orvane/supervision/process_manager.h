#pragma once
// Runs the tray process of one tray host: launches it, notices its end, stops and restarts it,
// and keeps the host's state and liveness key up to date.

#include <atomic>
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
// A run lasts from Start (or the hand-over of a restart) until its last process has been
// collected. A process that ends without being asked to (killed from outside, crashed, or exited
// with a status other than 0) is launched again within the same run while "auto_restart" is on,
// after a back-off wait during which the host reads stopped. Each run has one task of its own
// that launches the processes and waits for their ends. The host's HID is non-empty exactly while
// a process of a run is being launched or runs.

// The waits before a process that ended by itself is launched again: `first`, doubled for each
// restarted process that ends again within `quickEnd` of its launch, up to `longest`.
struct BackOff {
  std::chrono::milliseconds first{1000};
  std::chrono::milliseconds longest{60000};
  std::chrono::milliseconds quickEnd{10000};
};

// The wait before the next launch, after a process that ran for `ranFor`; `previous` is the wait
// that came before its launch, zero when a start or restart by request launched it.
std::chrono::milliseconds RestartDelay(const BackOff& backOff, std::chrono::milliseconds previous,
                                       std::chrono::steady_clock::duration ranFor);

class ProcessManager : public std::enable_shared_from_this<ProcessManager> {
 public:
  using LaunchFn = std::function<Result<std::unique_ptr<platform::Process>>(const platform::LaunchOptions& options)>;
  struct Setup {
    std::string programDir;  // with its trailing separator; the tray program lies there
    // The registry lock, shared so that a run ending after the configuration is gone stays safe.
    std::shared_ptr<std::mutex> registryLock;
    Hosts* registry = nullptr;  // read only with the lock held, and never once retired
    LaunchFn launch = platform::Launch;
    // Processes that end by themselves are launched again while it reads true; read only with the
    // registry lock held and never once retired. None: never.
    const std::atomic<bool>* autoRestart = nullptr;
    BackOff backOff{};
  };

  // How long a tray process asked to end has to take its icon away before it is killed.
  static constexpr std::chrono::milliseconds kEndGrace{1000};

  static std::shared_ptr<ProcessManager> Create(Setup setup, std::int64_t hostId);

  // Begins a run that tells the tray process `port`, and returns at once: RestartRequired
  // false, state starting, a fresh key. While a run is active it never disturbs that run: it
  // cuts a back-off wait short (the launch is at once), begins the next run once a run ordered
  // to end has ended, and otherwise does nothing.
  void Start(std::int64_t port);
  // Orders the current run to end: its process is asked to end now, or as soon as its launch
  // returns, and killed if it still runs kEndGrace later. Returns at once; does nothing without a
  // run. Cancels a restart in progress, and a back-off wait.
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
  void supervise(const std::shared_ptr<Run>& run);
  // After a failed launch, or the end of a process that ran for `ranFor`: records an end that
  // nobody asked for and, when the process is to be launched again, waits out the back-off.
  // True when the run goes on with another launch, the host marked starting.
  bool restarts(const std::shared_ptr<Run>& run, ProcessEnd end, bool launched,
                std::chrono::steady_clock::duration ranFor);
  void endRun(const std::shared_ptr<Run>& run);

  const Setup setup_;
  const std::string program_;
  const std::int64_t hostId_;
  bool retired_ = false;  // guarded by the registry lock

  std::mutex mutex_;  // guards run_ and the runs' members; taken after the registry lock
  std::condition_variable ended_;
  std::condition_variable woken_;  // a back-off wait is cut short
  std::shared_ptr<Run> run_;       // the active run, or none
};

}  // namespace orvane
