#pragma once
// Text at the Win32 boundary: UTF-8 inside the programs, UTF-16 at every Win32 call.
// For the Windows files of the platform layer and the tray only; core code never sees windows.h.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

namespace orvane::platform {

// Every byte of `text` that starts no valid UTF-8 sequence becomes U+FFFD (ValidUtf8).
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view utf16);

// The system's text for an error code, without its closing line break.
std::string SystemMessage(DWORD code);

// "<op> <subject>: <system text>", for the error values of the Win32 files.
std::string Win32Error(std::string_view op, std::string_view subject, DWORD code);

// Whether the process runs as the user this one runs as; false when that cannot be read.
bool IsThisUsersProcess(HANDLE process);

}  // namespace orvane::platform
