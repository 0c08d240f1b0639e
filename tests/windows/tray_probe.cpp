// Helps smoke.py look at the tray process's icon from the shell's side.
//
//   tray_probe.exe left-click
//     Tells the tray process's hidden window that its icon was clicked with the left button, as
//     the shell does, and waits for the popup menu that must open. Exits with 0 once the menu
//     showed (and closes it), 1 when it never did.
//   tray_probe.exe submenu
//     Opens the menu so, then with the keys a user would press the submenu of its first line,
//     and chooses that submenu's one line. Exits with 0 once the submenu showed and the menu
//     closed with the choice, 1 otherwise.
//   tray_probe.exe notification-area TEXT
//     Stands in for the notification area, which headless wine has none of: takes what icons send
//     it, prints "ready" once it is there, and exits with 0 when an icon's data carries
//     " \u2014 TEXT" (a tooltip with live text), 1 when none did within a minute.
//   tray_probe.exe icon-changes N
//     Stands in for the notification area so, and exits with 0 once icons have sent it N
//     different images, 1 when they did not within a minute.
//   tray_probe.exe notification-area-removal
//     Stands in for the notification area so too, and exits with 0 once the tray process's window
//     takes its icon away (NIM_DELETE), 1 when it did not within a minute.

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

namespace {

// As tray_win32.cpp has them.
constexpr wchar_t kTrayWindowClass[] = L"OrvaneMenuletTray";
constexpr UINT kIconId = 1;
constexpr UINT kNotifyMessage = WM_APP + 1;

struct MenuSearch {
  DWORD process = 0;
  HWND found = nullptr;  // the last one seen
  int count = 0;
};

// A popup menu, and each submenu open in it, is a top-level window of the system class "#32768"
// on the thread that opened it.
BOOL CALLBACK findMenu(HWND hwnd, LPARAM lParam) {
  auto& search = *reinterpret_cast<MenuSearch*>(lParam);
  DWORD process = 0;
  ::GetWindowThreadProcessId(hwnd, &process);
  wchar_t name[16] = {};
  if (process != search.process || !::IsWindowVisible(hwnd) || ::GetClassNameW(hwnd, name, 16) == 0) return TRUE;
  if (std::wstring(name) != L"#32768") return TRUE;
  search.found = hwnd;
  ++search.count;
  return TRUE;
}

// The menus the process shows now.
MenuSearch openMenus(DWORD process) {
  MenuSearch search{.process = process, .found = nullptr, .count = 0};
  ::EnumWindows(findMenu, reinterpret_cast<LPARAM>(&search));
  return search;
}

// Until the process shows this many menus, for up to two seconds.
bool waitForMenus(DWORD process, int count) {
  for (int i = 0; i < 20; ++i) {
    if (openMenus(process).count == count) return true;
    ::Sleep(100);
  }
  return false;
}

// A key pressed while a menu is open, as a keyboard sends it, scan code included: the menu's
// loop takes it from its thread's queue, and may choose a line only on the character that
// Enter translates into.
void press(HWND menu, UINT key) {
  const LPARAM down = 1 | static_cast<LPARAM>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
  ::PostMessageW(menu, WM_KEYDOWN, key, down);
  ::PostMessageW(menu, WM_KEYUP, key, down | LPARAM{1} << 30 | LPARAM{1} << 31);
}

// Presses the keys, then waits until the tray's process shows this many menus; when it does
// not, says so and closes the menu.
bool pressThenSee(HWND tray, HWND menu, std::initializer_list<UINT> keys, int menus, const char* failure) {
  for (const UINT key : keys) press(menu, key);
  DWORD process = 0;
  ::GetWindowThreadProcessId(tray, &process);
  if (waitForMenus(process, menus)) return true;
  std::fprintf(stderr, "%s\n", failure);
  ::PostMessageW(tray, WM_CANCELMODE, 0, 0);
  return false;
}

// What the stand-in waits for: a tooltip with this text, or else a removal.
std::wstring expectedTip;
bool awaitedSeen = false;
std::size_t imagesWanted = 0;
std::set<std::string> images;

// Where the image starts in the data of wine's shell: its size, planes and depth, then its
// colour and mask bits, after the fixed members (ids, flags, tooltip, balloon texts, guid).
constexpr std::size_t kImageOffset = 944;
constexpr std::size_t kImageHeader = 16;

// Whether the window is the tray process's.
bool isTrayWindow(HWND window) {
  wchar_t name[64] = {};
  return ::GetClassNameW(window, name, 64) != 0 && std::wstring_view(name) == kTrayWindowClass;
}

// The shell learns of icons by WM_COPYDATA to its "Shell_TrayWnd" window, from the icon's window
// (wParam); the layout of the data is the system's own: the tooltip's text is looked for anywhere
// in it, the image where wine puts it. Wine's shell passes the NIM_ message as dwData.
LRESULT CALLBACK notificationArea(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (imagesWanted > 0) {
      if (data->cbData > kImageOffset + kImageHeader) {
        const auto* bytes = static_cast<const char*>(data->lpData);
        images.emplace(bytes + kImageOffset, data->cbData - kImageOffset);
        if (images.size() >= imagesWanted) ::PostQuitMessage(0);
      }
      return TRUE;
    }
    const std::wstring_view text(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
    const bool awaited = expectedTip.empty()
                             ? data->dwData == NIM_DELETE && isTrayWindow(reinterpret_cast<HWND>(wParam))
                             : text.find(expectedTip) != std::wstring_view::npos;
    if (awaited) {
      awaitedSeen = true;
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

// Waits for a tooltip with the live text, for `wanted` different icon images, or with neither for
// the tray's icon to be removed.
int standInForNotificationArea(const std::wstring& liveText, std::size_t wanted = 0) {
  if (!liveText.empty()) expectedTip = L" \u2014 " + liveText;
  imagesWanted = wanted;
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
  if (imagesWanted > 0) {
    if (images.size() < imagesWanted) {
      std::fprintf(stderr, "icons sent %zu different images, not %zu\n", images.size(), imagesWanted);
      return 1;
    }
    std::printf("icons sent %zu different images\n", images.size());
    return 0;
  }
  if (!awaitedSeen) {
    std::fputs(liveText.empty() ? "the tray's icon was not removed\n" : "no icon's tooltip carried the live text\n",
               stderr);
    return 1;
  }
  std::puts(liveText.empty() ? "the tray's icon was removed" : "the tooltip carries the live text");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"notification-area") return standInForNotificationArea(argv[2]);
  if (argc == 3 && std::wstring(argv[1]) == L"icon-changes") {
    return standInForNotificationArea(L"", static_cast<std::size_t>(std::wcstoul(argv[2], nullptr, 10)));
  }
  const std::wstring mode = argc == 2 ? argv[1] : L"";
  if (mode == L"notification-area-removal") return standInForNotificationArea({});
  if (mode != L"left-click" && mode != L"submenu") {
    std::fputs(
        "usage: tray_probe.exe left-click | submenu | notification-area TEXT | icon-changes N |"
        " notification-area-removal\n",
        stderr);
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
  DWORD process = 0;
  ::GetWindowThreadProcessId(tray, &process);
  HWND menu = nullptr;
  // The menu stays shut until the process has built it: click again now and then.
  for (int attempt = 0; attempt < 20 && menu == nullptr; ++attempt) {
    // The icon speaks the protocol the shell agreed with it; each message means nothing in the
    // other one, so exactly one of the two is a left click.
    ::PostMessageW(tray, kNotifyMessage, MAKEWPARAM(20, 20), MAKELPARAM(NIN_SELECT, kIconId));
    ::PostMessageW(tray, kNotifyMessage, kIconId, WM_LBUTTONUP);
    for (int i = 0; i < 5 && menu == nullptr; ++i) {
      ::Sleep(100);
      menu = openMenus(process).found;
    }
  }
  if (menu == nullptr) {
    std::fputs("no menu opened\n", stderr);
    return 1;
  }
  std::puts("the menu opened");
  if (mode == L"left-click") {
    // Ends the menu's loop, as a click elsewhere would.
    ::PostMessageW(tray, WM_CANCELMODE, 0, 0);
    return 0;
  }
  // Down selects the first line, right opens its submenu; in it, down lands on its one line
  // whether or not opening it selected that line already.
  if (!pressThenSee(tray, menu, {VK_DOWN, VK_RIGHT}, 2, "no submenu opened")) return 1;
  std::puts("the submenu opened");
  if (!pressThenSee(tray, menu, {VK_DOWN, VK_RETURN}, 0, "the menu stayed open after its line was chosen")) return 1;
  std::puts("the submenu's line was chosen");
  return 0;
}
