#include "orvane/instance.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace orvane {

namespace {

constexpr std::chrono::seconds kProbeTimeout{1};
constexpr std::chrono::milliseconds kSelfCheckTimeout{500};

}  // namespace

std::string LoopbackAddress(std::int64_t port) { return "http://127.0.0.1:" + std::to_string(port); }

std::optional<std::int64_t> RunningInstancePort(const std::string& userName) {
  struct Probe {
    std::mutex mutex;
    std::condition_variable done;
    int negative = 0;
    std::int64_t found = -1;
  };
  auto probe = std::make_shared<Probe>();
  std::vector<std::thread> tasks;
  for (int i = 0; i < kProbedPorts; ++i) {
    const std::int64_t port = kFirstProbedPort + i;
    tasks.emplace_back([probe, port, userName] {
      auto answer = platform::LoopbackGet(static_cast<int>(port), "/user", kProbeTimeout);
      const bool mine = answer && answer->body == userName;
      std::lock_guard lock(probe->mutex);
      if (mine) {
        if (probe->found < 0) probe->found = port;
      } else {
        ++probe->negative;
      }
      probe->done.notify_all();
    });
  }
  std::unique_lock lock(probe->mutex);
  probe->done.wait(lock, [&] { return probe->found >= 0 || probe->negative == kProbedPorts; });
  const std::int64_t port = probe->found;
  lock.unlock();
  // A positive answer ends the wait at once; the probes still out end on their own time-out.
  for (auto& task : tasks) task.detach();
  if (port < 0) return std::nullopt;
  return port;
}

bool ServesThisInstance(std::int64_t port, const std::string& instanceKey) {
  auto answer = platform::LoopbackGet(static_cast<int>(port), "/key", kSelfCheckTimeout);
  return answer && answer->body == instanceKey;
}

}  // namespace orvane
