#pragma once
// Where things are on disk: the per-user application data folder and the program folder.

#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::shortdir {

// The application data folder below a settings root ("…/Drelling/Orvane/"), found or created
// on first use and remembered once found.
class AppDataDir {
 public:
  explicit AppDataDir(std::string root) : root_(std::move(root)) {}

  // The folder with a trailing separator; a failure is not remembered, so the next call retries.
  Result<std::string> UserAppDataDir();
  // The same folder, neither looked for nor created.
  std::string Path() const;

 private:
  std::string root_;
  std::string appDir_;
};

// The folder of a program path with a trailing separator: doubled separators become single
// (except the two that begin a Windows network path), everything after the last separator goes. A path without one gives the lone separator.
std::string ProgramFolderOf(std::string_view path, char separator);

// The folder this program lies in, with a trailing separator.
std::string Get();

}  // namespace orvane::shortdir
