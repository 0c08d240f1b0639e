// Stands in for the notification area for smoke.py: tells the tray process's hidden window that
// its icon was clicked with the left button, as the shell does, and waits for the popup menu
// that must open. Exits with 0 once the menu showed (and closes it), 1 when it never did.
//
//   tray_probe.exe left-click

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

// As tray_win32.cpp has them.
constexpr wchar_t kTrayWindowClass[] = L"OrvaneMenuletTray";
constexpr UINT kIconId = 1;
constexpr UINT kNotifyMessage = WM_APP + 1;

struct MenuSearch {
  DWORD process = 0;
  HWND found = nullptr;
};

// A popup menu is a top-level window of the system class "#32768" on the thread that opened it.
BOOL CALLBACK findMenu(HWND hwnd, LPARAM lParam) {
  auto& search = *reinterpret_cast<MenuSearch*>(lParam);
  DWORD process = 0;
  ::GetWindowThreadProcessId(hwnd, &process);
  wchar_t name[16] = {};
  if (process != search.process || !::IsWindowVisible(hwnd) || ::GetClassNameW(hwnd, name, 16) == 0) return TRUE;
  if (std::wstring(name) != L"#32768") return TRUE;
  search.found = hwnd;
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 || std::wstring(argv[1]) != L"left-click") {
    std::fputs("usage: tray_probe.exe left-click\n", stderr);
    return 2;
  }
  HWND tray = nullptr;
  for (int i = 0; i < 100 && tray == nullptr; ++i) {
    tray = ::FindWindowW(kTrayWindowClass, nullptr);
    if (tray == nullptr) ::Sleep(100);
  }
  if (tray == nullptr) {
    std::fputs("no tray window\n", stderr);
    return 1;
  }
  MenuSearch search;
  ::GetWindowThreadProcessId(tray, &search.process);
  // The menu stays shut until the process has built it: click again now and then.
  for (int attempt = 0; attempt < 20 && search.found == nullptr; ++attempt) {
    // The icon speaks the protocol the shell agreed with it; each message means nothing in the
    // other one, so exactly one of the two is a left click.
    ::PostMessageW(tray, kNotifyMessage, MAKEWPARAM(20, 20), MAKELPARAM(NIN_SELECT, kIconId));
    ::PostMessageW(tray, kNotifyMessage, kIconId, WM_LBUTTONUP);
    for (int i = 0; i < 5 && search.found == nullptr; ++i) {
      ::Sleep(100);
      ::EnumWindows(findMenu, reinterpret_cast<LPARAM>(&search));
    }
  }
  if (search.found == nullptr) {
    std::fputs("no menu opened\n", stderr);
    return 1;
  }
  // Ends the menu's loop, as a click elsewhere would.
  ::PostMessageW(tray, WM_CANCELMODE, 0, 0);
  std::puts("the menu opened");
  return 0;
}
