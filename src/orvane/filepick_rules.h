#pragma once
// Where the file picker moves: pure path rules, one set per kind of path, so that both are
// tested on every system.

#include <string>
#include <string_view>

namespace orvane::filepick {

// Pseudo-locations, compared byte for byte.
inline constexpr std::string_view kDrives = "# Drives";  // the list of drives, above every root
inline constexpr std::string_view kInit = "# INIT";      // as a target: the user's home folder

struct PathRules {
  char separator;
  // A drive root is this long and ends with the separator: "C:\" or "/".
  std::size_t rootLength;
  // The root a location without a usable separator falls back to.
  std::string_view fallbackRoot;
};

// Backslash paths with drive roots such as C:\.
inline constexpr PathRules kBackslashRules{'\\', 3, "C:\\"};
// Slash paths: "/" is the only root.
inline constexpr PathRules kSlashRules{'/', 1, "/"};

// The location above `location`: "# Drives" above a root, the root above its first level,
// else the location cut after its last separator (a closing one does not count).
std::string findParent(std::string_view location, const PathRules& rules);

// Where a click on `target` leads from `current`: "." stays, ".." goes up, a drive root is
// taken as it is from "# Drives", anything else is a name inside `current`.
std::string findTarget(std::string_view target, std::string_view current, const PathRules& rules);

}  // namespace orvane::filepick
