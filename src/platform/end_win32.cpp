// Ending on request on Windows: a hidden top-level window for the session's end and for
// WM_CLOSE (message-only windows get neither), and a console control handler.

#include "platform/text_win32.h"
// After windows.h, which text_win32.h includes lean.

#include <cstdio>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/platform.h"

namespace orvane::platform {

namespace {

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
                              .lpszClassName = L"OrvaneEndRequests"};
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

}  // namespace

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
