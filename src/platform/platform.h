#pragma once
// What the programs need from the operating system. One implementation per system
// (platform_posix.cpp, platform_win32.cpp); core code includes only this header.

#include <chrono>
#include <cstdint>
#include <string>

#include "common/result.h"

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
// in the same folder, flushed to disk, then renamed over the target.
Result<void> WriteFileAtomic(const std::string& path, const std::string& bytes);

struct HttpResponse {
  long status = 0;
  std::string body;
};

// GET with redirects followed; only http and https addresses. The time-out covers the whole
// request; zero means none.
Result<HttpResponse> HttpGet(const std::string& url, std::chrono::milliseconds timeout);

// Nanoseconds since 1970, for seeding.
std::int64_t NowNanos();

}  // namespace orvane::platform
