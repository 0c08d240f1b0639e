#pragma once
// Starting a process on Windows, shared by the process and opener files.

#include <string>

#include "base/result.h"
#include "platform/text_win32.h"

namespace orvane::platform {

enum class StandardHandles {
  Ours,  // output and error go where ours go; input is the null device
  Null,  // all three are the null device
};

// Starts `program` (a full path: no search) with a complete command line. Only the three
// standard handles are inherited. Returns the process handle, which the caller closes.
Result<HANDLE> StartProcess(const std::string& program, const std::string& commandLine, StandardHandles standard);

}  // namespace orvane::platform
