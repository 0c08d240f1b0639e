#include "orvane/supervision/process_manager.h"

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

}  // namespace

// One run of the tray process. Its members are guarded by the manager's mutex_.
struct ProcessManager::Run {
  std::shared_ptr<platform::Process> process;  // set once the launch has returned
  bool stopOrdered = false;
  bool beginNext = false;  // begin the next run as soon as this one has ended, on nextPort
  std::int64_t nextPort = 0;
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
  if (run_) return;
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
  if (host) host->State = state::kStarting;
  registry.unlock();
  // The old run's task begins the new run in the same step that ends the old one, so the
  // state never reads stopped in between.
  ended_.wait(lock, [&] { return old->ended; });
}

void ProcessManager::beginRun(Host& host, std::int64_t port) {
  host.RestartRequired = false;
  host.State = state::kStarting;
  host.Description.HID = randstring::Create(kKeyLength);
  auto run = std::make_shared<Run>();
  std::vector<std::string> args{":" + std::to_string(port), std::to_string(hostId_)};
  try {
    std::thread([self = shared_from_this(), run, args = std::move(args)]() mutable {
      self->supervise(run, std::move(args));
    }).detach();
  } catch (const std::system_error&) {
    // No task, no run: the host ends as after a failed launch.
    host.Description.HID.clear();
    host.State = state::kStopped;
    return;
  }
  run_ = std::move(run);
}

void ProcessManager::supervise(const std::shared_ptr<Run>& run, std::vector<std::string> args) {
  bool stopped;
  {
    std::lock_guard lock(mutex_);
    stopped = run->stopOrdered;
  }
  if (!stopped) {
    // A failed launch just ends the run: nobody is told, the state shows it.
    if (auto launched = setup_.launch({.program = program_, .args = args})) {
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
      // Whatever the outcome, the process is collected: here, or by its destructor.
      (void)process->Wait();
    }
  }
  endRun(run);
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
