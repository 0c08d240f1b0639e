#pragma once
// What the programs need from the operating system. One implementation per system
// (platform_posix.cpp, platform_win32.cpp); core code includes only this header.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http_response.h"
#include "base/result.h"
#include "platform/launch.h"

namespace orvane::platform {

// Folder separator of this system's paths.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

struct User {
  std::string name;
  std::string home;  // without a trailing separator
};

// The user the program runs as.
Result<User> CurrentUser();

// Root under which per-user settings live: $XDG_CONFIG_HOME or ~/.config on Linux,
// the profile's AppData\Roaming on Windows. No trailing separator.
std::string ConfigRoot(const User& user);

// Real path of the running program file.
std::string ProgramPath();

// Makes sure a directory exists: listing it succeeds, or it is missing and is created with
// every missing parent. Any other failure (no access, a file in the way) is returned.
Result<void> EnsureDirectory(const std::string& path);

// Reads a whole file. `missing` is set when the file does not exist (the error is then set too).
struct ReadOutcome {
  bool missing = false;
};
Result<std::string> ReadFile(const std::string& path, ReadOutcome* outcome = nullptr);

// Writes a file so that a crash leaves either the old or the new content: a temporary file
// in the same folder, flushed to disk, then renamed over the target. On a failure `reason` is
// the system's text alone ("No space left on device"), for messages that show no path.
struct WriteOutcome {
  std::string reason;
};
// `produce` hands the content to `write` piece by piece, so that a large file never has to be
// held whole; after a failed write the rest of the pieces are dropped.
using FileWrite = std::function<void(std::string_view)>;
Result<void> WriteFileAtomic(const std::string& path, const std::function<void(const FileWrite& write)>& produce,
                             WriteOutcome* outcome = nullptr);
inline Result<void> WriteFileAtomic(const std::string& path, std::string_view bytes, WriteOutcome* outcome = nullptr) {
  return WriteFileAtomic(
      path, [bytes](const FileWrite& write) { write(bytes); }, outcome);
}

// GET of `path` from our own server at 127.0.0.1:`port` over plain http, with a small client that
// keeps a resident process small. A redirect is an answer like any other. The time-out bounds
// every wait and the whole answer; zero means none.
Result<HttpResponse> LoopbackGet(int port, const std::string& path, std::chrono::milliseconds timeout);

// GET of an address a user gave: http or https only, redirects followed, at most kFetchBodyLimit
// of body ("answer too large"). The time-out covers the whole request; zero means none.
Result<HttpResponse> HttpGet(const std::string& url, std::chrono::milliseconds timeout);

// HttpGet for a process that stays running and must stay small. On Linux the request runs in a
// short-lived copy of this program, because the TLS stack that an outside address needs stays
// mapped for good once loaded; on Windows it is HttpGet, whose client is part of the system.
Result<HttpResponse> HttpGetApart(const std::string& url, std::chrono::milliseconds timeout);

// First thing in main of a program that uses HttpGetApart: when this run is such a copy, it
// makes the request, hands the answer to its parent and gives the exit status to return.
std::optional<int> ServeHttpGetApart(int argc, char** argv);

// Nanoseconds since 1970, for seeding.
std::int64_t NowNanos();

// ---- the end of the program ----

// Runs `onEnd` once, on a thread of its own, when the user or the system asks this program to
// end, and then ends the program at once with status 0. POSIX systems: SIGTERM, SIGINT, SIGHUP.
// Windows: log-off or shut-down (WM_ENDSESSION to a hidden top-level window), WM_CLOSE to that
// window (what taskkill without /f sends), and the console's Ctrl+C, Ctrl+Break and closing.
// Call it before any other thread starts: on POSIX systems the signals are blocked in every
// thread but the one that waits for them. On failure, what could not be set up ends the program
// as before.
Result<void> EndOnRequest(std::function<void()> onEnd);

#ifdef _WIN32
// Ends the other programs of this user that take end requests (EndOnRequest): each is asked as
// WM_CLOSE asks it, and ended by force if it still runs `grace` after. The programs of this
// program's file name (the servers) go first: a server ends its tray processes itself, and could
// start one again that ended before it. For the uninstaller, which removes their files next.
Result<void> EndOtherPrograms(std::chrono::milliseconds grace);
#endif

// ---- start at log-in ----

// Whether the system starts this program (ProgramPath) when the user logs in: Linux, the entry
// $XDG_CONFIG_HOME/autostart/orvane.desktop exists, names this program and is not turned off;
// Windows, the value "Orvane" of HKCU\Software\Microsoft\Windows\CurrentVersion\Run names
// this program. Read from the system each time, since the user can change it there too.
Result<bool> StartsAtLogin();

// Writes that entry for this program, over whatever it held, or removes it (a missing one is no
// failure).
Result<void> SetStartAtLogin(bool on);

// ---- the browser and the file manager ----

// Hands an address to the user's default browser as one whole argument; returns once the
// launcher has taken it (on Linux: xdg-open has ended, or a few seconds have passed, since it
// may run a browser it had to start in the foreground).
Result<void> OpenAddress(const std::string& address);

// Opens a folder in the file manager without waiting for it, after writing one line to
// standard output: the opener, " - " with a space on either side, and the path.
Result<void> OpenFolder(const std::string& path);

// ---- folders, for the file picker ----

struct FolderEntry {
  std::string name;
  bool isFolder = false;  // links are followed: a link to a folder counts as one
};

// What opening a path for reading finds. Devices and pipes are never opened (that can act on
// them); they count as files.
struct PathInfo {
  enum class Kind {
    Folder,
    File,
    Missing,    // the path does not exist
    NotOpened,  // it exists but cannot be opened (no access, a file in the middle of the path)
    NoInfo,     // it was opened, but its information cannot be read; `error` says why
  };
  Kind kind = Kind::Missing;
  std::string error;
};
PathInfo InspectPath(const std::string& path);

// Every name in a folder, without "." and "..", in no particular order.
Result<std::vector<FolderEntry>> ListDirectory(const std::string& path);

// The roots of the drives, in order: "/" alone on POSIX systems, "A:\" to "Z:\" on Windows.
// Empty when none is found.
Result<std::vector<std::string>> Drives();

// ---- network ----

// Options for a listening socket that keep a second server off a port that is taken.
void SetListenerOptions(std::intptr_t socket);

// True when a listener failed because its address is already in use (the error of the
// socket layer, read right after the failed bind).
bool LastErrorIsAddressInUse();

// True when the program at the other end of a connected TCP socket on this machine runs as the
// user this program runs as: the owner of its socket (Linux) or of its process (Windows). False
// when that owner cannot be found.
bool PeerIsThisUser(std::intptr_t socket);

// Whose program takes connections to 127.0.0.1:`port`: the owner of the listening socket
// (Linux) or of the process that holds it (Windows). None when nothing listens there or its
// owner cannot be found.
enum class PortHolder { None, ThisUser, AnotherUser };
PortHolder LoopbackPortHolder(int port);

// True for a numeric address of this machine's loopback: 127.0.0.0/8, ::1, and 127.0.0.0/8
// written as an IPv4-mapped IPv6 address. Compared as addresses, never as text.
bool IsLoopbackAddress(const std::string& address);

// ---- secrets (secrets_posix.cpp with libsodium, secrets_win32.cpp with CNG) ----

// A salted slow hash of `password` to store, a text that names its own method: libsodium's
// crypto_pwhash string on Linux, "pbkdf2-sha256$<iterations>$<salt>$<hash>" (base64) on Windows.
Result<std::string> HashPassword(const std::string& password);

// True when `hash`, made by HashPassword, is of `password`. A hash made on the other system
// does not verify: its user sets the password again.
bool PasswordMatches(const std::string& password, const std::string& hash);

// `count` bytes from the system's secure generator.
Result<std::string> SecureRandomBytes(std::size_t count);

}  // namespace orvane::platform
