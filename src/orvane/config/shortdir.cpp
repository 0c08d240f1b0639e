/*
 * Builds two folder paths that end in a separator: the data folder below a root, which is ensured
 * on disk until one attempt succeeds and then remembered, and the folder part of a program path.
 */
#include "orvane/config/shortdir.h"

#include "platform/platform.h"

namespace orvane::shortdir {

std::string AppDataDir::Path() const {
  constexpr char sep = platform::kSeparator;
  return root_ + sep + "Drelling" + sep + "Orvane" + sep;
}

Result<std::string> AppDataDir::UserAppDataDir() {
  if (!appDir_.empty()) return appDir_;
  std::string dir = Path();
  if (auto made = platform::EnsureDirectory(dir.substr(0, dir.size() - 1)); !made) return Error{made.error()};
  appDir_ = std::move(dir);
  return appDir_;
}

std::string ProgramFolderOf(std::string_view path, char separator) {
  const char doubled[] = {separator, separator};
  std::string single;
  single.reserve(path.size());
  std::size_t i = 0;
  // A network path (\\server\share\...) keeps the two backslashes that make it one.
  if (separator == '\\' && path.starts_with(std::string_view(doubled, 2))) {
    single = std::string(doubled, 2);
    i = 2;
  }
  for (; i < path.size(); ++i) {
    single += path[i];
    // Skips the second of a pair, so "a//b" becomes "a/b"; longer runs are halved, "a////b"
    // becoming "a//b".
    if (path.substr(i, 2) == std::string_view(doubled, 2)) ++i;
  }
  const std::size_t last = single.rfind(separator);
  // "/opt/app/orvane" gives "/opt/app/", and "/orvane", cut at position 0, gives "/".
  return single.substr(0, last == std::string::npos ? 0 : last) + separator;
}

std::string Get() { return ProgramFolderOf(platform::ProgramPath(), platform::kSeparator); }

}  // namespace orvane::shortdir
