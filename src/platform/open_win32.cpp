// Opening addresses in the default browser and folders in the file explorer on Windows.
// Neither goes through a command interpreter.

#include "platform/text_win32.h"
// After windows.h.
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>

#include "base/web_address.h"
#include "platform/platform.h"
#include "platform/winrules.h"

namespace orvane::platform {

namespace {

// ShellExecute may hand the address over through COM; each calling thread needs it set up.
void initialiseCom() {
  thread_local const HRESULT initialised =
      ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  (void)initialised;
}

std::wstring systemRoot() {
  wchar_t value[MAX_PATH + 1];
  const DWORD n = ::GetEnvironmentVariableW(L"SystemRoot", value, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  return std::wstring(value, n);
}

}  // namespace

Result<void> OpenAddress(const std::string& address) {
  if (!winrules::NamesAScheme(address)) return Error{"not an address: " + address};
  initialiseCom();
  // The handler's command line puts the address between quotes, which it must not end.
  const std::wstring wide = Widen(EncodeAddress(address));
  // Returns once the handler has the address; a value above 32 means success.
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return Error{"open " + address + ": " + SystemMessage(::GetLastError())};
  return {};
}

Result<void> OpenFolder(const std::string& path) {
  const std::wstring root = systemRoot();
  if (root.empty()) return Error{"SystemRoot is not set"};
  const std::string rootText = Narrow(root);
  const std::string line = rootText + "  -  " + path + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  auto explorer = StartDetached(rootText + "\\explorer.exe", {path});
  if (!explorer) return Error{explorer.error()};
  return {};
}

}  // namespace orvane::platform
