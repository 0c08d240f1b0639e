#include "orvane/updates.h"

#include <cstdlib>
#include <thread>

#include "build_settings.h"
#include "platform/platform.h"

namespace orvane {

bool Updates::updateCheck() {
  // Kept out of the resident process, where the TLS stack would stay mapped for good.
  auto answer = platform::HttpGetApart(manifestUrl_, kManifestTimeout);
  if (!answer) return false;
  auto parsed = ParseJson(answer->body);
  if (!parsed) return false;
  std::lock_guard lock(mutex_);
  // Members the manifest leaves out keep what the last manifest said.
  remoteUpdateGet next = data_;
  if (!ReadJson(*parsed, next)) return false;
  if (next.Version > kOwnVersionNumber) next.HasNew = true;
  data_ = next;
  return data_.HasNew;
}

void Updates::updatePoller(const std::atomic<bool>& wanted, const std::function<void()>& onNew,
                           std::chrono::milliseconds interval) {
  while (!(wanted && updateCheck())) std::this_thread::sleep_for(interval);
  onNew();
}

remoteUpdateGet Updates::Data() const {
  std::lock_guard lock(mutex_);
  return data_;
}

bool Updates::HasNew() const {
  std::lock_guard lock(mutex_);
  return data_.HasNew;
}

std::string ManifestUrl() {
  if (const char* url = std::getenv("ORVANE_UPDATE_URL"); url != nullptr && url[0] != '\0') return url;
  return std::string(build::kUpdateSite) + "/orv_version.json";
}

}  // namespace orvane
