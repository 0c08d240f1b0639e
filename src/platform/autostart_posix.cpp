// Start at log-in through the XDG autostart folder, which the desktops on Linux read.

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/desktop_entry.h"
#include "platform/platform.h"

namespace orvane::platform {

namespace {

Result<std::string> autostartFolder() {
  auto user = CurrentUser();
  if (!user) return Error{user.error()};
  return ConfigRoot(*user) + "/autostart";
}

// Begins with the separator because autostartFolder returns its path without a trailing one.
constexpr const char* kEntryName = "/orvane.desktop";

}  // namespace

Result<bool> StartsAtLogin() {
  auto folder = autostartFolder();
  if (!folder) return Error{folder.error()};
  ReadOutcome outcome;
  auto entry = ReadFile(*folder + kEntryName, &outcome);
  if (!entry) {
    // No entry simply means autostart is off; any other read failure is reported, not taken for
    // off.
    if (outcome.missing) return false;
    return Error{entry.error()};
  }
  const auto program = desktop_entry::StartedProgram(*entry);
  // An entry that starts a program at another path counts as off, for instance after this program
  // has been moved.
  return program.has_value() && *program == ProgramPath();
}

Result<void> SetStartAtLogin(bool on) {
  auto folder = autostartFolder();
  if (!folder) return Error{folder.error()};
  const std::string path = *folder + kEntryName;
  if (!on) {
    // A file already gone is the wanted result, so switching off twice succeeds.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Error{"remove " + path + ": " + std::strerror(errno)};
    }
    return {};
  }
  const std::string program = ProgramPath();
  // Checked before anything is written, so a failure here leaves an existing entry untouched.
  if (program.empty()) return Error{"the path of this program is unknown"};
  if (auto made = EnsureDirectory(*folder); !made) return made;
  return WriteFileAtomic(path, desktop_entry::AutostartEntry(program));
}

}  // namespace orvane::platform
