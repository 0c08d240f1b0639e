// The operating system on Windows: the user, folders, files, time and listening sockets.

#include "platform/text_win32.h"
// After windows.h, which text_win32.h includes lean, without the old winsock.
#include <shlobj.h>
#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/winrules.h"

namespace orvane::platform {

namespace {

// A handle closed on every path out.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
  }
};

bool isMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// A virus scanner or an indexer may hold the file for a moment; the rename then fails.
bool isTransient(DWORD code) { return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION; }

// Listing the folder is the check that it exists and can be read.
DWORD listFolder(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError();
  ::FindClose(find);
  return ERROR_SUCCESS;
}

}  // namespace

Result<User> CurrentUser() {
  std::vector<wchar_t> name(257);  // UNLEN + 1
  auto size = static_cast<DWORD>(name.size());
  if (!::GetUserNameW(name.data(), &size)) {
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return Error{Win32Error("user", "", ::GetLastError())};
    name.resize(size);
    if (!::GetUserNameW(name.data(), &size)) return Error{Win32Error("user", "", ::GetLastError())};
  }
  User user{.name = Narrow(name.data()), .home = {}};

  wchar_t* profile = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DONT_VERIFY, nullptr, &profile);
  if (SUCCEEDED(hr) && profile != nullptr) user.home = Narrow(profile);
  ::CoTaskMemFree(profile);
  if (FAILED(hr)) return Error{Win32Error("profile folder of", user.name, static_cast<DWORD>(hr))};
  while (user.home.size() > winrules::RootLength(user.home) && user.home.back() == '\\') user.home.pop_back();
  return user;
}

std::string ConfigRoot(const User& user) { return user.home + "\\AppData\\Roaming"; }

std::string ProgramPath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return winrules::WithoutVerbatimPrefix(Narrow(std::wstring_view(buf.data(), n)));
    buf.resize(buf.size() * 2);  // cut off: try with more room
  }
}

Result<void> EnsureDirectory(const std::string& path) {
  const DWORD listed = listFolder(Widen(path));
  if (listed == ERROR_SUCCESS) return {};
  if (!isMissing(listed)) return Error{Win32Error("open", path, listed)};
  for (const auto& level : winrules::FolderChain(path)) {
    if (!::CreateDirectoryW(Widen(level).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return Error{Win32Error("mkdir", level, ::GetLastError())};
    }
  }
  // A file in the way also answers "already exists"; only a listing tells.
  if (const DWORD code = listFolder(Widen(path)); code != ERROR_SUCCESS) return Error{Win32Error("open", path, code)};
  return {};
}

Result<std::string> ReadFile(const std::string& path, ReadOutcome* outcome) {
  Handle file{::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (outcome != nullptr) outcome->missing = isMissing(code);
    return Error{Win32Error("open", path, code)};
  }
  std::string content;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.h, buf, sizeof buf, &n, nullptr)) return Error{Win32Error("read", path, ::GetLastError())};
    if (n == 0) break;
    content.append(buf, n);
  }
  return content;
}

Result<void> WriteFileAtomic(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  const std::wstring wideTemp = Widen(temp);
  {
    Handle file{::CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return Error{Win32Error("open", temp, ::GetLastError())};
    std::size_t done = 0;
    while (done < bytes.size()) {
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      DWORD n = 0;
      if (!::WriteFile(file.h, bytes.data() + done, chunk, &n, nullptr)) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(std::exchange(file.h, INVALID_HANDLE_VALUE));
        ::DeleteFileW(wideTemp.c_str());
        return Error{Win32Error("write", temp, code)};
      }
      done += n;
    }
    if (!::FlushFileBuffers(file.h)) {
      const DWORD code = ::GetLastError();
      ::CloseHandle(std::exchange(file.h, INVALID_HANDLE_VALUE));
      ::DeleteFileW(wideTemp.c_str());
      return Error{Win32Error("sync", temp, code)};
    }
  }
  const std::wstring target = Widen(path);
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (::MoveFileExW(wideTemp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    code = ::GetLastError();
    if (!isTransient(code)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::DeleteFileW(wideTemp.c_str());
  return Error{Win32Error("rename", temp, code)};
}

std::int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetListenerOptions(std::intptr_t socket) {
  // Without it another program could bind the same port and take our requests; with it a
  // second bind fails with WSAEADDRINUSE or WSAEACCES. SO_REUSEADDR would allow exactly that theft.
  BOOL yes = TRUE;
  ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

bool LastErrorIsAddressInUse() {
  const int code = ::WSAGetLastError();
  return code == WSAEADDRINUSE || code == WSAEACCES;
}

}  // namespace orvane::platform
