#pragma once
// The upload cache: icons uploaded from the page wait here under a number until an add or edit
// of a tray host names it. Memory only; entries expire after half an hour and go at the next
// hourly sweep.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_record.h"

namespace orvane::icopic {

inline constexpr std::int64_t kLifetimeSeconds = 1800;
inline constexpr std::chrono::seconds kSweepInterval{3600};
// Larger uploads are refused: an icon file is a few hundred kilobytes at most.
inline constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

struct IcoIn {
  std::int64_t expires = 0;  // Unix seconds after which a sweep may remove it
  std::int64_t ID = 0;
  std::string B64;

  static constexpr auto fields() { return std::tuple{field("ID", &IcoIn::ID), field("B64", &IcoIn::B64)}; }
};

class Cache {
 public:
  using Clock = std::function<std::int64_t()>;  // Unix seconds

  explicit Cache(Clock now = UnixNow);

  // Stores the bytes, as base64, under the next id (1, 2, ... never reused) and returns the record.
  IcoIn Add(std::string_view bytes);
  // The base64 text of an upload, while it is cached.
  std::optional<std::string> B64Of(std::int64_t id) const;
  // Removes every entry whose expiry lies before now.
  void Sweep();
  std::size_t Size() const;

  static std::int64_t UnixNow();

 private:
  const Clock now_;
  mutable std::mutex mutex_;
  std::int64_t next_ = 1;
  std::map<std::int64_t, IcoIn> items_;
};

// Sweeps `cache` after every wait of one interval. `wait` sleeps for the time it is given and
// returns false to end the loop (never, outside the tests).
void SweepLoop(Cache& cache, const std::function<bool(std::chrono::seconds)>& wait);

// The cache of this process. The first call begins its hourly sweep on a task of its own.
Cache& Uploads();

}  // namespace orvane::icopic
