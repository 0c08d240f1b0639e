/*
 * Keeps the tray-host records in a map from decimal id to shared record. GetHost and GetList hand
 * out the stored pointers, so a change made through one shows in the registry at once, whereas
 * Update puts a new object in place. Nothing here locks, so callers on several threads share the
 * registry's mutex.
 */
#include "orvane/config/hosts.h"

#include <algorithm>

#include "common/icons.h"

namespace orvane {

namespace {
constexpr std::string_view kFallbackIcon = "brick";
}

std::shared_ptr<Host> Hosts::GetHost(std::int64_t id) const {
  for (const auto& [key, host] : items_) {
    if (host->Description.ID == id) return host;
  }
  return nullptr;
}

bool Hosts::Delete(std::int64_t id) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->second->Description.ID == id) {
      items_.erase(it);
      return true;
    }
  }
  return false;
}

std::shared_ptr<Host> Hosts::Update(const Host& host) {
  auto stored = std::make_shared<Host>(host);
  // Pointers fetched earlier keep the replaced record alive, but edits through them no longer
  // reach the registry.
  items_[std::to_string(host.Description.ID)] = stored;
  return stored;
}

std::vector<std::shared_ptr<Host>> Hosts::GetList() const {
  std::vector<std::shared_ptr<Host>> list;
  list.reserve(items_.size());
  for (const auto& [key, host] : items_) list.push_back(host);
  // Map keys sort as text, "10" before "9"; the stable sort keeps that order among equal names.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a->Description.Name < b->Description.Name; });
  return list;
}

void Hosts::FillBuiltInIcons() {
  for (auto& [key, host] : items_) {
    Icon& icon = host->Description.Icon;
    if (!icon.IsDefault) continue;
    if (const std::string* b64 = icons::GetB64(icon.Defaultname)) {
      icon.B64 = *b64;
    } else {
      icon.Defaultname = kFallbackIcon;
      icon.B64 = *icons::GetB64(kFallbackIcon);
    }
  }
}

}  // namespace orvane
