/*
 * Holds uploaded icons as base64 in a map guarded by one mutex, each with an expiry time from the
 * clock given to the cache. Only Sweep acts on the expiry; B64Of still returns an expired entry
 * until then. For the process-wide cache a detached thread runs the sweeps.
 */
#include "orvane/icopic/icopic.h"

#include <system_error>
#include <thread>

#include "common/base64.h"

namespace orvane::icopic {

Cache::Cache(Clock now) : now_(std::move(now)) {}

std::int64_t Cache::UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

IcoIn Cache::Add(std::string_view bytes) {
  IcoIn record;
  // Encoding and the clock call come before the lock, so a large upload does not hold up other
  // threads.
  record.B64 = Base64Encode(bytes);
  record.expires = now_() + kLifetimeSeconds;
  std::lock_guard lock(mutex_);
  record.ID = next_++;
  return items_.insert_or_assign(record.ID, record).first->second;
}

std::optional<std::string> Cache::B64Of(std::int64_t id) const {
  std::lock_guard lock(mutex_);
  const auto it = items_.find(id);
  if (it == items_.end()) return std::nullopt;
  return it->second.B64;
}

void Cache::Sweep() {
  const std::int64_t now = now_();
  std::lock_guard lock(mutex_);
  // Strictly less: an upload at second 0 expires at 1800, survives a sweep at 1800 and goes in one
  // at 1801.
  std::erase_if(items_, [now](const auto& item) { return item.second.expires < now; });
}

std::size_t Cache::Size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void SweepLoop(Cache& cache, const std::function<bool(std::chrono::seconds)>& wait) {
  while (wait(kSweepInterval)) cache.Sweep();
}

Cache& Uploads() {
  // Never destroyed: the sweep task uses it until the process ends.
  static Cache& cache = []() -> Cache& {
    auto* made = new Cache();
    try {
      std::thread([made] {
        SweepLoop(*made, [](std::chrono::seconds interval) {
          std::this_thread::sleep_for(interval);
          return true;
        });
      }).detach();
    } catch (const std::system_error&) {
      // Without a task the entries merely stay; uploads still work.
    }
    return *made;
  }();
  return cache;
}

}  // namespace orvane::icopic
