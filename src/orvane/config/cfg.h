#pragma once
// The server's configuration: settings.json in the user's application data folder, mirrored
// by one object that is loaded once and written back whole after every change.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "orvane/config/hosts.h"
#include "orvane/config/shortdir.h"

namespace orvane {

inline constexpr std::int64_t kDefaultPort = 28100;
inline constexpr std::int64_t kLastPort = 28125;
inline constexpr const char* kSettingsFile = "settings.json";

class Base {
 public:
  // `programDir` is where the program lies; the default menu's folder entry opens it.
  Base(shortdir::AppDataDir appDir, std::string programDir)
      : appDir_(std::move(appDir)), programDir_(std::move(programDir)) {}

  // Fills the object from the file, or from the defaults when there is none. Once only.
  Result<void> Load();
  // Writes the whole object; a crash or a failed write leaves the previous file. A failed
  // write's error is the system's reason alone ("No space left on device"), fit for the page.
  Result<void> Save();
  // The file's text as Save writes it.
  std::string Encode();

  std::int64_t LocalPortGet();
  void SetLocalPort(std::int64_t port);
  // Moves to the next port from 28100 to 28125: up by one, and round to 28100 after 28125 or
  // from a port outside them, where a second start would not look for this server.
  void MoveToNextPort();

  // The salted slow hash of the password that callers from other machines sign in with
  // (platform::HashPassword); empty while none is set.
  std::string ExposePasswordHash();
  void SetExposePasswordHash(std::string hash);

  // A new tray-host id, above every id loaded or handed out.
  std::int64_t NewID() { return ++highestID_; }

  Result<std::string> UserAppDataDir() { return appDir_.UserAppDataDir(); }

  // Guards the registry, the host records and the save after a change. Never held while
  // waiting for a process manager.
  std::mutex& RegistryMutex() { return *registryMutex_; }
  // The same lock, for tasks that may outlive this object.
  std::shared_ptr<std::mutex> SharedRegistryMutex() { return registryMutex_; }

  std::string Version;
  Hosts Registry;
  bool Firstload = false;  // no file was found; never stored
  // Read by request and background tasks while the settings route may change them.
  std::atomic<bool> UpdateNotify = false;
  std::atomic<bool> AutoRestart = false;
  std::atomic<bool> LocalPortExpose = false;

  static constexpr auto fields() {
    return std::tuple{field("local_port", &Base::LocalPort),
                      field("version", &Base::Version),
                      field("tray_hosts", &Base::Registry),
                      field("update_notify", &Base::UpdateNotify),
                      field("auto_restart", &Base::AutoRestart),
                      field("local_port_expose", &Base::LocalPortExpose),
                      // Left out while empty, so that a file written before reads and writes back the same.
                      field("expose_password_hash", &Base::exposePasswordHash_, true)};
  }

 private:
  void defaultSettings();
  // Turns the generic entry data of a freshly read host into its kinds' records.
  static void fixEntries(std::vector<Entry>& entries);

  std::int64_t LocalPort = kDefaultPort;  // guarded by portMutex_
  std::mutex portMutex_;
  std::size_t encodedSize_ = 0;     // of the last encoding; guarded by portMutex_
  std::string exposePasswordHash_;  // guarded by portMutex_, which encoding holds
  shortdir::AppDataDir appDir_;
  std::string programDir_;
  // Shared with the tray processes' runs, which may end after this object is gone.
  std::shared_ptr<std::mutex> registryMutex_ = std::make_shared<std::mutex>();
  bool loaded_ = false;
  std::int64_t highestID_ = 0;
};

}  // namespace orvane
