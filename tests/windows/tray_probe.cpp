// Helps smoke.py look at the tray process's icon from the shell's side.
//
//   tray_probe.exe left-click
//     Tells the tray process's hidden window that its icon was clicked with the left button, as
//     the shell does, and waits for the popup menu that must open. Exits with 0 once the menu
//     showed (and closes it), 1 when it never did.
//   tray_probe.exe notification-area TEXT
//     Stands in for the notification area, which headless wine has none of: takes what icons send
//     it, prints "ready" once it is there, and exits with 0 when an icon's data carries
//     " \u2014 TEXT" (a tooltip with live text), 1 when none did within a minute.

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <string_view>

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

std::wstring expectedTip;
bool tipSeen = false;

// The shell learns of icons by WM_COPYDATA to its "Shell_TrayWnd" window; the layout of the data
// is the system's own, so only the tooltip's text is looked for in it.
LRESULT CALLBACK notificationArea(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const std::wstring_view text(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
    if (text.find(expectedTip) != std::wstring_view::npos) {
      tipSeen = true;
      ::PostQuitMessage(0);
    }
    return TRUE;
  }
  if (message == WM_TIMER) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

int standInForNotificationArea(const std::wstring& liveText) {
  expectedTip = L" \u2014 " + liveText;
  const WNDCLASSW area{.style = 0,
                       .lpfnWndProc = notificationArea,
                       .cbClsExtra = 0,
                       .cbWndExtra = 0,
                       .hInstance = ::GetModuleHandleW(nullptr),
                       .hIcon = nullptr,
                       .hCursor = nullptr,
                       .hbrBackground = nullptr,
                       .lpszMenuName = nullptr,
                       .lpszClassName = L"Shell_TrayWnd"};
  HWND window = nullptr;
  if (::RegisterClassW(&area) != 0) {
    window =
        ::CreateWindowExW(0, area.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, area.hInstance, nullptr);
  }
  if (window == nullptr || ::SetTimer(window, 1, 60000, nullptr) == 0) {
    std::fputs("no notification area window\n", stderr);
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  if (!tipSeen) {
    std::fputs("no icon's tooltip carried the live text\n", stderr);
    return 1;
  }
  std::puts("the tooltip carries the live text");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"notification-area") return standInForNotificationArea(argv[2]);
  if (argc != 2 || std::wstring(argv[1]) != L"left-click") {
    std::fputs("usage: tray_probe.exe left-click | notification-area TEXT\n", stderr);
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
