#pragma once
// One server per user: finding a running instance, and recognising our own listener.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// Every port a server of this user may listen on: those it moves through, and the configured
// one wherever that lies.
std::vector<std::int64_t> InstancePorts(std::optional<std::int64_t> configured);

// Asks every port that a program of this user listens on, all at once, for its user; the port
// where a server answers with exactly this user's name, if one does.
std::optional<std::int64_t> RunningInstancePort(const std::string& userName, const std::vector<std::int64_t>& ports);

// True when our own server answers GET /key on `port` with this run's instance key.
bool ServesThisInstance(std::int64_t port, const std::string& instanceKey);

std::string LoopbackAddress(std::int64_t port);

}  // namespace orvane
