#pragma once
// What a program run to its end brings back, shared by the runner and the code that reads it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "base/command_line.h"
#include "base/result.h"

namespace orvane {

struct ProgramOutput {
  int status = 0;  // the exit status
  std::string output;
};

// More standard output than this fails the run: a feed is a line of text or a small document.
inline constexpr std::size_t kProgramOutputLimit = std::size_t{1} << 20;

// Runs a program to its end within a time-out; the callers pick the runner.
using ProgramRun =
    std::function<Result<ProgramOutput>(const ProgramAndArguments& command, std::chrono::seconds timeout)>;

}  // namespace orvane
