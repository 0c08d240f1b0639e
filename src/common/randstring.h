#pragma once
// Random texts for instance and liveness keys: markers, not secrets.

#include <cstddef>
#include <string>

namespace orvane::randstring {

inline constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-";

// n characters of the 64-character alphabet, drawn from the process-wide generator.
std::string Create(std::size_t n);

}  // namespace orvane::randstring
