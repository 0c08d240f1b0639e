#pragma once
// Learning about newer releases: the manifest on the product's site, checked at start and then
// every 6 hours until a newer version shows up, and never while the user does not want to know.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "common/json_record.h"

namespace orvane {

// The whole number the manifest's "version" counts releases by, from a version
// "major.minor[.patch]": major * 100 + minor, so that 0.1.0, the first release, is 1. A patch
// release keeps the number of its minor release.
constexpr std::int64_t ReleaseNumber(std::string_view version) {
  std::int64_t parts[2] = {0, 0};
  std::size_t part = 0;
  for (const char c : version) {
    if (c == '.' && ++part == 2) break;
    if (c != '.') parts[part] = parts[part] * 10 + (c - '0');
  }
  return parts[0] * 100 + parts[1];
}

// The number this build compares the manifest's "version" with.
inline constexpr std::int64_t kOwnVersionNumber = ReleaseNumber(build::kVersion);
inline constexpr std::chrono::seconds kManifestTimeout{15};
inline constexpr std::chrono::hours kPollInterval{6};

struct remoteUpdateGet {
  std::int64_t Version = 0;
  std::string Release;
  bool HasNew = false;

  static constexpr auto fields() {
    return std::tuple{field("version", &remoteUpdateGet::Version), field("release", &remoteUpdateGet::Release),
                      field("hasNew", &remoteUpdateGet::HasNew)};
  }
};

class Updates {
 public:
  explicit Updates(std::string manifestUrl) : manifestUrl_(std::move(manifestUrl)) {}

  // Fetches the manifest into the record; true when a newer version exists. Any failure
  // counts as no news.
  bool updateCheck();
  // Checks at once and then every `interval` until a newer version is found, then calls `onNew`
  // once. A turn where `wanted` is false sends no request.
  void updatePoller(const std::atomic<bool>& wanted, const std::function<void()>& onNew,
                    std::chrono::milliseconds interval = kPollInterval);

  remoteUpdateGet Data() const;
  bool HasNew() const;

 private:
  const std::string manifestUrl_;
  mutable std::mutex mutex_;
  remoteUpdateGet data_;
};

// The manifest address: the build's update site, unless ORVANE_UPDATE_URL names another one
// (a local server in the tests, or a distributor's mirror).
std::string ManifestUrl();

}  // namespace orvane
