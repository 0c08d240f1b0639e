#pragma once
// What the plugin folder needs from the system: whether a file may run as a plugin, whether the
// folder and its files are safe to run from, and a watch on the folder.

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace orvane::platform {

// A regular file the user may run: Linux, its mode lets us execute it; Windows, it ends in
// .exe, .cmd, .bat or .ps1, or its first line starts with "#!".
bool MayRunAsPlugin(const std::string& path);

// Why a program in this folder, or this file, must not run: it belongs to another user, or
// others than its owner may change it (as ssh's strict modes check). Empty when it may run.
// Windows leaves that to the folder's access rules and always answers empty.
std::string StrictModesProblem(const std::string& path);

// Changes whenever the file's content or mode may have changed (time, size, identity, mode);
// empty when the file cannot be read.
std::string ChangeStamp(const std::string& path);

// Calls `onChange` on a thread of its own after a change in the folder (an entry added,
// removed, renamed, written or its mode changed), once the folder has been quiet for a moment.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  static Result<std::unique_ptr<FolderWatch>> Start(const std::string& folder, std::function<void()> onChange);
};

}  // namespace orvane::platform
