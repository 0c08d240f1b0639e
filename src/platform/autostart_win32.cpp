// Start at log-in through the user's Run key, which Windows reads at every log-in.

#include "platform/text_win32.h"

#include <vector>

#include "platform/platform.h"
#include "platform/winrules.h"

namespace orvane::platform {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"Orvane";
constexpr const char* kValuePath = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Orvane";

// An open registry key, closed on every path out.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h != nullptr) ::RegCloseKey(h);
  }
};

// The Run value's text; empty when there is none or it is no text.
Result<std::wstring> runValue() {
  std::vector<wchar_t> data;
  DWORD size = 0;
  LSTATUS status = ERROR_MORE_DATA;
  // Another program may change the value between the size query and the read.
  while (status == ERROR_MORE_DATA) {
    data.resize(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    // RRF_RT_REG_SZ takes REG_EXPAND_SZ too, with its variables expanded.
    status = ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValueName, RRF_RT_REG_SZ, nullptr, data.data(), &size);
  }
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_UNSUPPORTED_TYPE) return std::wstring();
  if (status != ERROR_SUCCESS) return Error{Win32Error("read", kValuePath, static_cast<DWORD>(status))};
  return std::wstring(data.data());
}

// Windows paths match without regard to case.
bool samePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

Result<bool> StartsAtLogin() {
  auto value = runValue();
  if (!value) return Error{value.error()};
  const std::string program = ProgramPath();
  if (value->empty() || program.empty()) return false;
  const std::string line = Narrow(*value);
  return samePath(Widen(winrules::ProgramOfCommandLine(line)), Widen(program));
}

Result<void> SetStartAtLogin(bool on) {
  Key run;
  if (!on) {
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &run.h);
    if (status == ERROR_SUCCESS) status = ::RegDeleteValueW(run.h, kValueName);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      return Error{Win32Error("remove", kValuePath, static_cast<DWORD>(status))};
    }
    return {};
  }
  const std::string program = ProgramPath();
  if (program.empty()) return Error{"the path of this program is unknown"};
  auto line = winrules::BuildCommandLine(program, {});
  if (!line) return Error{line.error()};
  const std::wstring data = Widen(*line);
  LSTATUS status =
      ::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &run.h, nullptr);
  if (status == ERROR_SUCCESS) {
    status = ::RegSetValueExW(run.h, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  }
  if (status != ERROR_SUCCESS) return Error{Win32Error("write", kValuePath, static_cast<DWORD>(status))};
  return {};
}

}  // namespace orvane::platform
