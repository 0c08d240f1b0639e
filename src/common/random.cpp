/*
 * Draws random numbers from one process-wide engine; seeding and picking both take its mutex, so
 * concurrent calls run one after another.
 */
#include "common/random.h"

#include <mutex>
#include <random>

namespace orvane {
namespace {

struct Generator {
  std::mutex mutex;
  std::mt19937_64 engine;
};

Generator& Shared() {
  // Until SeedRandom runs, the engine yields its fixed default sequence.
  static Generator generator;
  return generator;
}

}  // namespace

void SeedRandom(std::uint64_t seed) {
  Generator& g = Shared();
  std::lock_guard lock(g.mutex);
  g.engine.seed(seed);
}

std::uint64_t RandomBelow(std::uint64_t n) {
  if (n == 0) return 0;  // callers check; this only keeps the distribution well-formed
  Generator& g = Shared();
  std::uniform_int_distribution<std::uint64_t> pick(0, n - 1);
  std::lock_guard lock(g.mutex);
  return pick(g.engine);
}

}  // namespace orvane
