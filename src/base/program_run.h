#pragma once
// What a program run to its end brings back, shared by the runner and the code that reads it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/result.h"

namespace orvane {

struct ProgramOutput {
  int status = 0;  // the exit status
  std::string output;
  std::string error;  // standard error, its first kErrorKept bytes, when the run kept it
};

// How a program runs to its end.
struct RunOptions {
  std::chrono::seconds timeout{60};
  std::string folder{};  // its working folder; empty for ours
  // Added to our environment, each replacing a variable of the same name.
  std::vector<std::pair<std::string, std::string>> environment{};
  // Standard error into ProgramOutput::error rather than the null device.
  bool keepError = false;
  // Standard output handed over as it arrives, for programs that keep running; it is then not
  // collected, and no amount of it fails the run.
  std::function<void(std::string_view)> onOutput{};
  // The program's file opened when it was checked (platform::CheckedFile), or -1: POSIX systems
  // run that open file rather than what the path names by then; Windows holds it until the
  // program has started. The run closes it.
  std::intptr_t programFile = -1;
};

// Enough standard error to tell why a run failed; the rest is read and dropped.
inline constexpr std::size_t kErrorKept = 16 * 1024;

// More standard output than this fails the run: a feed is a line of text or a small document.
inline constexpr std::size_t kProgramOutputLimit = std::size_t{1} << 20;

// Runs a program to its end within a time-out; the callers pick the runner.
using ProgramRun = std::function<Result<ProgramOutput>(const ProgramAndArguments& command, const RunOptions& options)>;

}  // namespace orvane
