#include "orvane/instance.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "orvane/config/cfg.h"
#include "platform/platform.h"

namespace orvane {

namespace {

constexpr std::chrono::seconds kProbeTimeout{1};
constexpr std::chrono::milliseconds kSelfCheckTimeout{500};

// Any program may answer with our name; only a listener of this user is asked at all.
bool servesThisUser(std::int64_t port, const std::string& userName) {
  if (platform::LoopbackPortHolder(static_cast<int>(port)) != platform::PortHolder::ThisUser) return false;
  const auto answer = platform::LoopbackGet(static_cast<int>(port), "/user", kProbeTimeout);
  return answer && answer->body == userName;
}

}  // namespace

std::string LoopbackAddress(std::int64_t port) { return "http://127.0.0.1:" + std::to_string(port); }

std::vector<std::int64_t> InstancePorts(std::optional<std::int64_t> configured) {
  std::vector<std::int64_t> ports;
  for (std::int64_t port = kDefaultPort; port <= kLastPort; ++port) ports.push_back(port);
  // The range gives 26 ports: a configured 8080 is appended as the 27th, 28110 is already listed,
  // and 0 or 70000 is no usable port.
  if (configured && (*configured < kDefaultPort || *configured > kLastPort) && *configured > 0 &&
      *configured <= 65535) {
    ports.push_back(*configured);
  }
  return ports;
}

std::optional<std::int64_t> RunningInstancePort(const std::string& userName, const std::vector<std::int64_t>& ports) {
  struct Probe {
    std::mutex mutex;
    std::condition_variable done;
    std::ptrdiff_t negative = 0;
    std::int64_t found = -1;
  };
  auto probe = std::make_shared<Probe>();
  std::vector<std::thread> tasks;
  for (const std::int64_t port : ports) {
    tasks.emplace_back([probe, port, userName] {
      const bool mine = servesThisUser(port, userName);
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
  probe->done.wait(lock, [&] { return probe->found >= 0 || probe->negative == std::ssize(ports); });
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
