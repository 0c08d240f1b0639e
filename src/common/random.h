#pragma once
// The process-wide generator for random picks, safe to use from any task.

#include <cstdint>

namespace orvane {

void SeedRandom(std::uint64_t seed);

// A uniformly distributed value from 0 to n-1; n must be above 0.
std::uint64_t RandomBelow(std::uint64_t n);

}  // namespace orvane
