#include "orvane/filepick_rules.h"

namespace orvane::filepick {

std::string findParent(std::string_view location, const PathRules& rules) {
  if (location.size() <= rules.rootLength) return std::string(kDrives);
  // A separator in the final position closes the location; it does not cut it. The separator
  // byte never occurs inside a multi-byte character, so bytes can be searched directly.
  const std::string_view searched = location.substr(0, location.size() - 1);
  const std::size_t last = searched.rfind(rules.separator);
  if (last == rules.rootLength - 1) return std::string(location.substr(0, rules.rootLength));
  if (last == std::string_view::npos || last == 0) return std::string(rules.fallbackRoot);
  return std::string(location.substr(0, last + 1));
}

std::string findTarget(std::string_view target, std::string_view current, const PathRules& rules) {
  if (current == kDrives) return std::string(target == ".." ? kDrives : target);
  if (target == ".") return std::string(current);
  if (target == "..") return findParent(current, rules);
  std::string location(current);
  if (location.empty() || location.back() != rules.separator) location += rules.separator;
  location += target;
  return location;
}

}  // namespace orvane::filepick
