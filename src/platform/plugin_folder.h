#pragma once
// What the plugin folder needs from the system: whether a file may run as a plugin, whether the
// folder and its files are safe to run from, and a watch on the folder.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/result.h"

namespace orvane::platform {

// A regular file the user may run: Linux, its mode lets us execute it; Windows, it ends in
// .exe, .cmd, .bat or .ps1, or its first line starts with "#!".
bool MayRunAsPlugin(const std::string& path);

// Why a program in this folder, or this file, must not run; empty when it may. Its real path
// (every link followed) is checked from the root down, or from the user's home folder when it
// lies there: it and every folder on the way belong to this user or root and nobody else may
// change them. A folder others may write passes only on the
// way, and only with its sticky bit: there nobody but an entry's owner renames or removes it.
// Windows leaves that to the folder's access rules and always answers empty.
std::string StrictModesProblem(const std::string& path);

// A plugin file opened once for its run, so that what runs is the file checked, whatever its path
// names by then (RunOptions::programFile). POSIX: its real path passed StrictModesProblem on the
// way to the descriptor. Windows: held without write sharing, so nobody changes it meanwhile.
class CheckedFile {
 public:
  // Fails with why the file must not run, worded as StrictModesProblem words it.
  static Result<CheckedFile> Open(const std::string& path);
  CheckedFile(CheckedFile&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
  CheckedFile& operator=(CheckedFile&&) = delete;
  ~CheckedFile();

  // The descriptor or handle, for a run that takes it over and closes it.
  std::intptr_t Release() { return std::exchange(handle_, kNone); }

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit CheckedFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// A plugin's values file, opened without following a link: only a regular file of this user up
// to `limit` bytes is read, anything else fails with why. A missing file reads as empty.
Result<std::string> ReadValuesFile(const std::string& path, std::size_t limit);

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
