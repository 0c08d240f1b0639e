#include "orvane/supervision/process_manager.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "common/randstring.h"

namespace orvane {

namespace {

#ifdef _WIN32
constexpr const char* kTrayProgram = "menulet.exe";
#else
constexpr const char* kTrayProgram = "menulet";
#endif

constexpr std::size_t kKeyLength = 4;

std::int64_t unixMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ProcessEnd endNow() {
  ProcessEnd end;
  end.At = unixMilliseconds();
  return end;
}

ProcessEnd endOf(const Result<platform::Exit>& exit) {
  ProcessEnd end = endNow();
  if (!exit) {
    end.Error = exit.error();
  } else if (exit->signal != 0) {
    end.Signal = exit->signal;
    end.SignalName = exit->signalName;
  } else {
    end.Status = exit->status;
  }
  return end;
}

// Fresh for every launch: the key of the process about to start.
void markStarting(Host& host) {
  host.RestartRequired = false;
  host.State = state::kStarting;
  host.Description.HID = randstring::Create(kKeyLength);
}

}  // namespace

std::chrono::milliseconds RestartDelay(const BackOff& backOff, std::chrono::milliseconds previous,
                                       std::chrono::steady_clock::duration ranFor) {
  if (previous == std::chrono::milliseconds::zero() || ranFor >= backOff.quickEnd) return backOff.first;
  return std::min(previous * 2, backOff.longest);
}

// One run of the tray process. Its members are guarded by the manager's mutex_.
struct ProcessManager::Run {
  std::int64_t port = 0;                       // told to its processes
  std::shared_ptr<platform::Process> process;  // set once a launch has returned, until its end
  bool stopOrdered = false;
  bool beginNext = false;  // begin the next run as soon as this one has ended, on nextPort
  std::int64_t nextPort = 0;
  bool waiting = false;                // in a back-off wait
  bool startNow = false;               // a start by request cut the wait short
  std::chrono::milliseconds delay{0};  // the back-off wait before the current launch
  bool ended = false;
};

std::shared_ptr<ProcessManager> ProcessManager::Create(Setup setup, std::int64_t hostId) {
  return std::shared_ptr<ProcessManager>(new ProcessManager(std::move(setup), hostId));
}

ProcessManager::ProcessManager(Setup setup, std::int64_t hostId)
    : setup_(std::move(setup)), program_(setup_.programDir + kTrayProgram), hostId_(hostId) {}

Host* ProcessManager::currentHost() {
  if (retired_) return nullptr;
  return setup_.registry->GetHost(hostId_).get();
}

void ProcessManager::Start(std::int64_t port) {
  std::lock_guard registry(*setup_.registryLock);
  std::lock_guard lock(mutex_);
  if (run_) {
    if (run_->stopOrdered) {
      // Ending (it may read stopped already, in a back-off wait): the next run begins once it has.
      run_->beginNext = true;
      run_->nextPort = port;
    } else if (run_->waiting) {
      run_->startNow = true;
      run_->port = port;
      woken_.notify_all();
    }
    return;
  }
  if (Host* host = currentHost()) beginRun(*host, port);
}

void ProcessManager::Stop() {
  std::lock_guard lock(mutex_);
  stopRun();
}

void ProcessManager::Retire() {
  std::lock_guard registry(*setup_.registryLock);
  std::lock_guard lock(mutex_);
  retired_ = true;
  stopRun();
}

bool ProcessManager::WaitUntilIdle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return ended_.wait_until(lock, deadline, [&] { return !run_; });
}

void ProcessManager::stopRun() {
  if (!run_) return;
  run_->stopOrdered = true;
  run_->beginNext = false;
  // Still being launched: the run's task ends it as soon as the launch returns.
  if (run_->process) run_->process->End(kEndGrace);
  woken_.notify_all();
}

void ProcessManager::Restart(std::int64_t port) {
  std::unique_lock registry(*setup_.registryLock);
  std::unique_lock lock(mutex_);
  Host* host = currentHost();
  if (!run_) {
    if (host) beginRun(*host, port);
    return;
  }
  const auto old = run_;
  old->stopOrdered = true;
  old->beginNext = true;
  old->nextPort = port;
  if (old->process) old->process->End(kEndGrace);
  woken_.notify_all();
  if (host) host->State = state::kStarting;
  registry.unlock();
  // The old run's task begins the new run in the same step that ends the old one, so the
  // state never reads stopped in between.
  ended_.wait(lock, [&] { return old->ended; });
}

void ProcessManager::beginRun(Host& host, std::int64_t port) {
  markStarting(host);
  auto run = std::make_shared<Run>();
  run->port = port;
  try {
    std::thread([self = shared_from_this(), run] { self->supervise(run); }).detach();
  } catch (const std::system_error&) {
    // No task, no run: the host ends as after a failed launch.
    host.Description.HID.clear();
    host.State = state::kStopped;
    return;
  }
  run_ = std::move(run);
}

void ProcessManager::supervise(const std::shared_ptr<Run>& run) {
  for (;;) {
    std::vector<std::string> args;
    {
      std::lock_guard lock(mutex_);
      if (run->stopOrdered) break;
      args = {":" + std::to_string(run->port), std::to_string(hostId_)};
    }
    auto launched = setup_.launch({.program = program_, .args = args});
    if (!launched) {
      // Shown on the page; a launch that failed is not tried again.
      ProcessEnd failed = endNow();
      failed.Error = launched.error();
      (void)restarts(run, std::move(failed), false, {});
      break;
    }
    std::shared_ptr<platform::Process> process = std::move(*launched);
    {
      std::lock_guard registry(*setup_.registryLock);
      std::lock_guard lock(mutex_);
      run->process = process;
      if (run->stopOrdered) {
        process->End(kEndGrace);  // the stop came while the launch was under way
      } else if (Host* host = currentHost()) {
        host->State = state::kRunning;
      }
    }
    const auto began = std::chrono::steady_clock::now();
    // Whatever the outcome, the process is collected: here, or by its destructor.
    const auto exit = process->WaitForExit();
    if (!restarts(run, endOf(exit), true, std::chrono::steady_clock::now() - began)) break;
  }
  endRun(run);
}

bool ProcessManager::restarts(const std::shared_ptr<Run>& run, ProcessEnd end, bool launched,
                              std::chrono::steady_clock::duration ranFor) {
  std::unique_lock registry(*setup_.registryLock);
  std::unique_lock lock(mutex_);
  run->process.reset();
  Host* host = currentHost();
  // An end that was asked for is no news.
  if (run->stopOrdered || host == nullptr) return false;
  // A process that exited with 0 ended itself on purpose (the server told it to, or it lost the
  // server); it would only end again.
  const bool again =
      launched && end.Status != 0 && setup_.autoRestart != nullptr && *setup_.autoRestart && host->MayStart();
  host->Runs.LastEnd = end;
  if (!again) return false;

  run->delay = RestartDelay(setup_.backOff, run->delay, ranFor);
  host->Description.HID.clear();
  host->State = state::kStopped;
  host->Runs.RestartAt = end.At + run->delay.count();
  registry.unlock();
  run->waiting = true;
  woken_.wait_for(lock, run->delay, [&] { return run->stopOrdered || run->startNow; });
  run->waiting = false;
  lock.unlock();

  registry.lock();
  lock.lock();
  host = currentHost();
  if (host != nullptr) host->Runs.RestartAt = 0;
  if (run->stopOrdered || host == nullptr || !host->MayStart()) return false;
  if (run->startNow) {
    // As a start by request: the back-off begins afresh.
    run->startNow = false;
    run->delay = std::chrono::milliseconds::zero();
  } else {
    ++host->Runs.Restarts;
  }
  markStarting(*host);
  return true;
}

void ProcessManager::endRun(const std::shared_ptr<Run>& run) {
  std::lock_guard registry(*setup_.registryLock);
  std::lock_guard lock(mutex_);
  run_.reset();
  run->ended = true;
  // A deleted host gets no more writes and no new run.
  if (Host* host = currentHost()) {
    host->Description.HID.clear();
    if (run->beginNext) {
      beginRun(*host, run->nextPort);
    } else {
      host->State = state::kStopped;
    }
  }
  ended_.notify_all();
}

}  // namespace orvane
