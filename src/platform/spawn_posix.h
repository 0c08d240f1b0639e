#pragma once
// Starting a child process on POSIX systems, shared by Process and the request helper.

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.h"

namespace orvane::platform {

// Starts `program` (a path; no search) with `args`: standard input from the null device, standard
// output on `output` unless it is -1, standard error ours, no other descriptor inherited, every
// signal back to its default.
Result<pid_t> Spawn(const std::string& program, const std::vector<std::string>& args, int output);

}  // namespace orvane::platform
