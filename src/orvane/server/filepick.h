#pragma once
// The file picker's answer for a location, with what it reads from the system replaceable, so
// that failures the system rarely gives can be tried.

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"

namespace orvane::server {

struct FolderAccess {
  std::function<Result<std::vector<std::string>>()> drives = platform::Drives;
  std::function<platform::PathInfo(const std::string&)> inspect = platform::InspectPath;
  std::function<Result<std::vector<platform::FolderEntry>>(const std::string&)> list = platform::ListDirectory;
};

// The answer (filePickOut as JSON) for a resolved location: the drives for "# Drives", else
// what lies there.
std::string FolderAnswer(const std::string& location, bool needFolder, const FolderAccess& access = {});

}  // namespace orvane::server
