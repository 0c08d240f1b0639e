#pragma once
// One server per user: finding a running instance, and recognising our own listener.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

inline constexpr std::int64_t kFirstProbedPort = 28100;
inline constexpr int kProbedPorts = 25;  // 28100 to 28124

// Asks every probed port at once for its user; the port where a server answers with exactly
// this user's name, if one does.
std::optional<std::int64_t> RunningInstancePort(const std::string& userName);

// True when our own server answers GET /key on `port` with this run's instance key.
bool ServesThisInstance(std::int64_t port, const std::string& instanceKey);

std::string LoopbackAddress(std::int64_t port);

}  // namespace orvane
