// The operating system on Windows: the user, folders, files, time and listening sockets.

#include "platform/text_win32.h"
// After windows.h, which text_win32.h includes lean, without the old winsock.
#include <shlobj.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, for the IPv6 table rows.
#include <iphlpapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/console.h"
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
  // Room for the whole file at once: growing a large text step by step copied it about twice
  // over, into fresh memory each time.
  if (LARGE_INTEGER size{}; ::GetFileSizeEx(file.h, &size) && size.QuadPart > 0) {
    content.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.h, buf, sizeof buf, &n, nullptr)) return Error{Win32Error("read", path, ::GetLastError())};
    if (n == 0) break;
    content.append(buf, n);
  }
  return content;
}

Result<void> WriteFileAtomic(const std::string& path, const std::function<void(const FileWrite& write)>& produce,
                             WriteOutcome* outcome) {
  const std::string temp = path + ".tmp";
  const std::wstring wideTemp = Widen(temp);
  const auto fail = [&](std::string_view op, DWORD code) -> Result<void> {
    ::DeleteFileW(wideTemp.c_str());
    if (outcome != nullptr) outcome->reason = SystemMessage(code);
    return Error{Win32Error(op, temp, code)};
  };
  {
    Handle file{
        ::CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return fail("open", ::GetLastError());
    DWORD writeError = ERROR_SUCCESS;
    produce([&](std::string_view bytes) {
      std::size_t done = 0;
      while (writeError == ERROR_SUCCESS && done < bytes.size()) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(file.h, bytes.data() + done, chunk, &n, nullptr)) writeError = ::GetLastError();
        done += n;
      }
    });
    if (writeError != ERROR_SUCCESS) {
      ::CloseHandle(std::exchange(file.h, INVALID_HANDLE_VALUE));
      return fail("write", writeError);
    }
    if (!::FlushFileBuffers(file.h)) {
      const DWORD code = ::GetLastError();
      ::CloseHandle(std::exchange(file.h, INVALID_HANDLE_VALUE));
      return fail("sync", code);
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
  return fail("rename", code);
}

std::int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void UseParentConsole() {
  // A file or a pipe that came with us is kept.
  const auto missing = [](DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
  };
  const bool out = missing(STD_OUTPUT_HANDLE);
  const bool err = missing(STD_ERROR_HANDLE);
  if (!(out || err) || !::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (out) (void)std::freopen("CONOUT$", "w", stdout);
  if (err) (void)std::freopen("CONOUT$", "w", stderr);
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

namespace {

// A TCP table of one address family (connections or listeners) with each row's owning process;
// empty on failure. It can grow between the size query and the read, so that repeats.
template <class Table>
std::vector<char> ownerTable(ULONG family, TCP_TABLE_CLASS rows = TCP_TABLE_OWNER_PID_CONNECTIONS) {
  std::vector<char> table;
  DWORD size = 0;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  while (result == ERROR_INSUFFICIENT_BUFFER) {
    table.resize(std::max<std::size_t>(size, sizeof(Table)));
    size = static_cast<DWORD>(table.size());
    result = ::GetExtendedTcpTable(table.data(), &size, FALSE, family, rows, 0);
  }
  if (result != NO_ERROR) table.clear();
  return table;
}

// A TCP table row keeps its port in network order in the low 16 bits.
bool samePort(DWORD rowPort, u_short port) { return static_cast<u_short>(rowPort) == port; }

// The process of the socket whose local end is `local` and remote end is `remote`; 0 when none.
DWORD ownerOf(const sockaddr_in& local, const sockaddr_in& remote) {
  const auto table = ownerTable<MIB_TCPTABLE_OWNER_PID>(AF_INET);
  if (table.empty()) return 0;
  const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = rows->table[i];
    if (row.dwState == MIB_TCP_STATE_ESTAB && row.dwLocalAddr == local.sin_addr.s_addr &&
        samePort(row.dwLocalPort, local.sin_port) && row.dwRemoteAddr == remote.sin_addr.s_addr &&
        samePort(row.dwRemotePort, remote.sin_port)) {
      return row.dwOwningPid;
    }
  }
  return 0;
}

DWORD ownerOf(const sockaddr_in6& local, const sockaddr_in6& remote) {
  const auto table = ownerTable<MIB_TCP6TABLE_OWNER_PID>(AF_INET6);
  if (table.empty()) return 0;
  const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = rows->table[i];
    if (row.dwState == MIB_TCP_STATE_ESTAB && std::memcmp(row.ucLocalAddr, &local.sin6_addr, 16) == 0 &&
        samePort(row.dwLocalPort, local.sin6_port) && std::memcmp(row.ucRemoteAddr, &remote.sin6_addr, 16) == 0 &&
        samePort(row.dwRemotePort, remote.sin6_port)) {
      return row.dwOwningPid;
    }
  }
  return 0;
}

// An IPv4 caller of a dual-stack socket shows as an IPv4-mapped address; its socket is an IPv4 one.
sockaddr_in unmapped(const sockaddr_in6& address) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = address.sin6_port;
  std::memcpy(&v4.sin_addr, reinterpret_cast<const unsigned char*>(&address.sin6_addr) + 12, 4);
  return v4;
}

// The user of a process's token, as SID bytes; empty when it cannot be read.
std::vector<char> tokenUser(HANDLE process) {
  Handle token;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token.h)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token.h, TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  if (size == 0 || !::GetTokenInformation(token.h, TokenUser, user.data(), size, &size)) return {};
  return user;
}

// Wine's TCP table names no owning process (wine 8 gives 0 for every row).
bool runningUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Whether process `pid` runs as the user of this one; nothing when that cannot be read.
std::optional<bool> processIsThisUser(DWORD pid) {
  Handle process{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
  if (process.h == nullptr) return std::nullopt;
  return IsThisUsersProcess(process.h);
}

// The process listening where a connection to 127.0.0.1:`port` arrives: a listener on that
// address before one on every address, then a dual-stack one on every IPv6 address. Nothing when
// none listens; 0 when the table names no process.
std::optional<DWORD> loopbackListener(u_short port) {
  std::optional<DWORD> anyAddress;
  const auto table = ownerTable<MIB_TCPTABLE_OWNER_PID>(AF_INET, TCP_TABLE_OWNER_PID_LISTENER);
  if (!table.empty()) {
    const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& row = rows->table[i];
      if (!samePort(row.dwLocalPort, port)) continue;
      if (row.dwLocalAddr == ::htonl(INADDR_LOOPBACK)) return row.dwOwningPid;
      if (row.dwLocalAddr == INADDR_ANY) anyAddress = row.dwOwningPid;
    }
  }
  if (anyAddress) return anyAddress;
  const auto table6 = ownerTable<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, TCP_TABLE_OWNER_PID_LISTENER);
  if (table6.empty()) return std::nullopt;
  const auto* rows = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table6.data());
  for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = rows->table[i];
    if (samePort(row.dwLocalPort, port) && std::memcmp(row.ucLocalAddr, &in6addr_any, 16) == 0) {
      return row.dwOwningPid;
    }
  }
  return std::nullopt;
}

}  // namespace

bool IsThisUsersProcess(HANDLE process) {
  const auto theirUser = tokenUser(process);
  const auto ourUser = tokenUser(::GetCurrentProcess());
  if (theirUser.empty() || ourUser.empty()) return false;
  return ::EqualSid(reinterpret_cast<const TOKEN_USER*>(theirUser.data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(ourUser.data())->User.Sid) != FALSE;
}

bool PeerIsThisUser(std::intptr_t socket) {
  const auto sock = static_cast<SOCKET>(socket);
  sockaddr_storage ours{};
  sockaddr_storage theirs{};
  int oursLength = sizeof ours;
  int theirsLength = sizeof theirs;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&ours), &oursLength) != 0 ||
      ::getpeername(sock, reinterpret_cast<sockaddr*>(&theirs), &theirsLength) != 0 ||
      ours.ss_family != theirs.ss_family) {
    return false;
  }
  // The caller's socket: its local end is our peer, its remote end is us.
  DWORD pid = 0;
  if (ours.ss_family == AF_INET) {
    pid = ownerOf(reinterpret_cast<const sockaddr_in&>(theirs), reinterpret_cast<const sockaddr_in&>(ours));
  } else if (ours.ss_family == AF_INET6) {
    const auto& peer = reinterpret_cast<const sockaddr_in6&>(theirs);
    const auto& self = reinterpret_cast<const sockaddr_in6&>(ours);
    pid = IN6_IS_ADDR_V4MAPPED(&peer.sin6_addr) && IN6_IS_ADDR_V4MAPPED(&self.sin6_addr)
              ? ownerOf(unmapped(peer), unmapped(self))
              : ownerOf(peer, self);
  }
  // Under wine no owner can be known, and refusing every caller would leave the server unusable
  // there; the Linux build, which checks, is the one for Linux users.
  if (pid == 0) return runningUnderWine();
  return processIsThisUser(pid).value_or(false);
}

PortHolder LoopbackPortHolder(int port) {
  const auto pid = loopbackListener(::htons(static_cast<u_short>(port)));
  if (!pid) return PortHolder::None;
  // As for callers: under wine no owner can be known, and a second start must still find the
  // first.
  if (*pid == 0) return runningUnderWine() ? PortHolder::ThisUser : PortHolder::None;
  const auto ours = processIsThisUser(*pid);
  if (!ours) return PortHolder::None;
  return *ours ? PortHolder::ThisUser : PortHolder::AnotherUser;
}

}  // namespace orvane::platform
