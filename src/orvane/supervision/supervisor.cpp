#include "orvane/supervision/supervisor.h"

#include <utility>

namespace orvane {

Supervisor::Supervisor(Base& cfg, std::string programDir, ProcessManager::LaunchFn launch, BackOff backOff)
    : cfg_(cfg),
      setup_{.programDir = std::move(programDir),
             .registryLock = cfg.SharedRegistryMutex(),
             .registry = &cfg.Registry,
             .launch = std::move(launch),
             .autoRestart = &cfg.AutoRestart,
             .backOff = backOff} {}

Supervisor::~Supervisor() { (void)EndAll(std::chrono::milliseconds::zero()); }

bool Supervisor::EndAll(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::map<std::int64_t, std::shared_ptr<ProcessManager>> managers;
  {
    std::lock_guard lock(cfg_.RegistryMutex());
    ended_ = true;
    managers.swap(managers_);
  }
  // All told to end first, then collected: the wait is the slowest process's, not their sum.
  for (const auto& [id, manager] : managers) manager->Retire();
  bool idle = true;
  for (const auto& [id, manager] : managers) idle = manager->WaitUntilIdle(deadline) && idle;
  return idle;
}

void Supervisor::Start(std::int64_t hostId) {
  const std::int64_t port = cfg_.LocalPortGet();
  if (auto manager = managerFor(hostId)) manager->Start(port);
}

void Supervisor::Restart(std::int64_t hostId) {
  const std::int64_t port = cfg_.LocalPortGet();
  if (auto manager = managerFor(hostId)) manager->Restart(port);
}

void Supervisor::Stop(std::int64_t hostId) {
  if (auto manager = existingManager(hostId)) manager->Stop();
}

void Supervisor::Forget(std::int64_t hostId) {
  std::shared_ptr<ProcessManager> manager;
  {
    std::lock_guard lock(cfg_.RegistryMutex());
    auto node = managers_.extract(hostId);
    if (node.empty()) return;
    manager = std::move(node.mapped());
  }
  // Retired, it can end its run without finding a record to write into under the same id.
  manager->Retire();
}

std::shared_ptr<ProcessManager> Supervisor::managerFor(std::int64_t hostId) {
  std::lock_guard lock(cfg_.RegistryMutex());
  // Made under the same lock as the registry changes, so a host being deleted gets no manager
  // that Forget would miss.
  const auto host = cfg_.Registry.GetHost(hostId);
  if (ended_ || !host || !host->MayStart()) return nullptr;
  auto& manager = managers_[hostId];
  if (!manager) manager = ProcessManager::Create(setup_, hostId);
  return manager;
}

std::shared_ptr<ProcessManager> Supervisor::existingManager(std::int64_t hostId) {
  std::lock_guard lock(cfg_.RegistryMutex());
  const auto found = managers_.find(hostId);
  return found == managers_.end() ? nullptr : found->second;
}

}  // namespace orvane
