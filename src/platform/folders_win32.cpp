// Folders for the file picker on Windows: what a path is, a folder's names, the drives.

#include "platform/text_win32.h"

#include "platform/platform.h"
#include "platform/winrules.h"

namespace orvane::platform {

namespace {

bool isMissing(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
         code == ERROR_INVALID_DRIVE || code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
}

}  // namespace

PathInfo InspectPath(const std::string& path) {
  // Opening a device can act on it (a serial line's control signals change); it counts as a file.
  if (winrules::IsDevicePath(path)) return {PathInfo::Kind::File, {}};
  // Attributes only: enough to read the information, and a folder opens only this way.
  const HANDLE handle = ::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return {isMissing(::GetLastError()) ? PathInfo::Kind::Missing : PathInfo::Kind::NotOpened, {}};
  }
  PathInfo info;
  BY_HANDLE_FILE_INFORMATION details{};
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    info.kind = PathInfo::Kind::File;
  } else if (!::GetFileInformationByHandle(handle, &details)) {
    info = {PathInfo::Kind::NoInfo, SystemMessage(::GetLastError())};
  } else {
    info.kind = (details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathInfo::Kind::Folder : PathInfo::Kind::File;
  }
  ::CloseHandle(handle);
  return info;
}

Result<std::vector<FolderEntry>> ListDirectory(const std::string& path) {
  std::wstring pattern = Widen(path);
  if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE find =
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<FolderEntry> entries;
  if (find == INVALID_HANDLE_VALUE) {
    // A drive root has no "." entry, so an empty one finds nothing at all.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return entries;
    return Error{Win32Error("list", path, ::GetLastError())};
  }
  DWORD code = ERROR_SUCCESS;
  for (;;) {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") {
      // A link to a folder carries the folder attribute as well.
      entries.push_back({Narrow(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    }
    if (!::FindNextFileW(find, &found)) {
      code = ::GetLastError();
      break;
    }
  }
  ::FindClose(find);
  if (code != ERROR_NO_MORE_FILES) return Error{Win32Error("list", path, code)};
  return entries;
}

Result<std::vector<std::string>> Drives() {
  const DWORD mask = ::GetLogicalDrives();
  if (mask == 0) return Error{Win32Error("drives", "", ::GetLastError())};
  std::vector<std::string> roots;
  for (int bit = 0; bit < 26; ++bit) {
    if ((mask & (DWORD{1} << bit)) != 0) roots.push_back(std::string{static_cast<char>('A' + bit), ':', '\\'});
  }
  return roots;
}

}  // namespace orvane::platform
