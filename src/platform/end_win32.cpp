// Ending on request on Windows: a hidden top-level window for the session's end and for
// WM_CLOSE (message-only windows get neither), and a console control handler; and the asking of
// the other programs with such a window, for the uninstaller.

#include "platform/text_win32.h"
// After windows.h, which text_win32.h includes lean.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace orvane::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"OrvaneEndRequests";

std::function<void()> endAction;
std::once_flag ending;

// Whoever asks first runs the action; everyone else waits here until the process is gone.
void endProgram() {
  std::call_once(ending, [] {
    endAction();
    std::fflush(nullptr);
    // Other threads still run: an orderly exit would destroy what they use.
    ::TerminateProcess(::GetCurrentProcess(), 0);
  });
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The system may end us any time after this returns, so the tray processes go first.
      if (wParam) endProgram();
      return 0;
    case WM_CLOSE:
      endProgram();
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

BOOL WINAPI consoleControl(DWORD) {
  endProgram();
  return TRUE;
}

// Runs the hidden window's message loop; `made` learns whether the window exists.
void serveWindow(std::promise<Result<void>>& made) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  const WNDCLASSW windowClass{.style = 0,
                              .lpfnWndProc = windowProc,
                              .cbClsExtra = 0,
                              .cbWndExtra = 0,
                              .hInstance = instance,
                              .hIcon = nullptr,
                              .hCursor = nullptr,
                              .hbrBackground = nullptr,
                              .lpszMenuName = nullptr,
                              .lpszClassName = kWindowClass};
  if (::RegisterClassW(&windowClass) == 0 ||
      ::CreateWindowExW(0, windowClass.lpszClassName, L"Orvane", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance,
                        nullptr) == nullptr) {
    made.set_value(Error{Win32Error("create", "the hidden window", ::GetLastError())});
    return;
  }
  made.set_value({});
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
}

// A program asked to end, and the handle that keeps its process id its own.
struct Asked {
  HANDLE process;
  DWORD id;
};

// Lower-case file name of the process's program; empty when it cannot be read.
std::wstring programName(HANDLE process) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!::QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  path.resize(size);
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  ::CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

// The hidden windows of EndOnRequest on this desktop, found before any is asked to close.
std::vector<HWND> endRequestWindows() {
  std::vector<HWND> found;
  ::EnumWindows(
      [](HWND window, LPARAM into) -> BOOL {
        wchar_t name[64];
        const int length = ::GetClassNameW(window, name, 64);
        if (std::wstring_view(name, length > 0 ? length : 0) == kWindowClass) {
          reinterpret_cast<std::vector<HWND>*>(into)->push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Asks this user's programs with an end-request window, the servers or the others, to end.
std::vector<Asked> askToEnd(bool servers) {
  const std::wstring ours = programName(::GetCurrentProcess());
  std::vector<Asked> asked;
  for (const HWND window : endRequestWindows()) {
    DWORD id = 0;
    ::GetWindowThreadProcessId(window, &id);
    if (id == 0 || id == ::GetCurrentProcessId() ||
        std::any_of(asked.begin(), asked.end(), [id](const Asked& a) { return a.id == id; })) {
      continue;
    }
    const HANDLE process =
        ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) continue;
    if (!IsThisUsersProcess(process) || (programName(process) == ours) != servers) {
      ::CloseHandle(process);
      continue;
    }
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    asked.push_back({process, id});
  }
  return asked;
}

// Waits for the asked programs until `deadline`, then ends those still running by force; their
// files are free once they are gone.
Result<void> awaitEnd(const std::vector<Asked>& asked, std::chrono::steady_clock::time_point deadline) {
  constexpr DWORD kForcedEnd = 5000;
  std::string failed;
  for (const Asked& a : asked) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD wait = static_cast<DWORD>(std::max<std::int64_t>(left.count(), 0));
    const bool ended =
        ::WaitForSingleObject(a.process, wait) == WAIT_OBJECT_0 ||
        (::TerminateProcess(a.process, 1) && ::WaitForSingleObject(a.process, kForcedEnd) == WAIT_OBJECT_0);
    if (!ended) failed += (failed.empty() ? "" : ", ") + std::to_string(a.id);
    ::CloseHandle(a.process);
  }
  if (!failed.empty()) return Error{"could not end process " + failed};
  return {};
}

}  // namespace

Result<void> EndOtherPrograms(std::chrono::milliseconds grace) {
  auto servers = awaitEnd(askToEnd(true), std::chrono::steady_clock::now() + grace);
  auto others = awaitEnd(askToEnd(false), std::chrono::steady_clock::now() + grace);
  return servers ? others : servers;
}

Result<void> EndOnRequest(std::function<void()> onEnd) {
  endAction = std::move(onEnd);
  std::promise<Result<void>> made;
  auto ready = made.get_future();
  try {
    std::thread([made = std::move(made)]() mutable { serveWindow(made); }).detach();
  } catch (const std::system_error& e) {
    return Error{std::string("start the hidden window: ") + e.what()};
  }
  if (auto window = ready.get(); !window) return window;
  if (!::SetConsoleCtrlHandler(consoleControl, TRUE)) {
    return Error{Win32Error("install", "the console handler", ::GetLastError())};
  }
  return {};
}

}  // namespace orvane::platform
