// A child for platform_check: writes the arguments it received, as its C runtime split them,
// to the file named by ECHO_OUT (each in UTF-8, ended by a NUL byte), or to its standard output
// when ECHO_OUT is "-", and exits with 7. With the single argument --wait it waits for ever
// instead, to be killed; with --until-closed it waits until its hidden window is asked to close,
// and exits with 8. With --console-window it writes "window" or "no window" in place of its
// arguments: whether its console has a window on the screen.

#include <windows.h>

#include <string>

namespace {

LRESULT CALLBACK closeEnds(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    ::PostQuitMessage(8);
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

int untilClosed() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = closeEnds;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"ArgEchoUntilClosed";
  if (::RegisterClassW(&windowClass) == 0 ||
      ::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                        windowClass.hInstance, nullptr) == nullptr) {
    return 6;
  }
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  return static_cast<int>(message.wParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == L"--wait") {
    for (;;) ::Sleep(INFINITE);
  }
  if (argc == 2 && std::wstring(argv[1]) == L"--until-closed") return untilClosed();
  wchar_t target[MAX_PATH];
  if (::GetEnvironmentVariableW(L"ECHO_OUT", target, MAX_PATH) == 0) return 2;
  std::string bytes;
  if (argc == 2 && std::wstring(argv[1]) == L"--console-window") {
    bytes = std::string(::GetConsoleWindow() != nullptr ? "window" : "no window") + '\0';
  } else {
    for (int i = 1; i < argc; ++i) {
      const int size = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
      std::string arg(static_cast<std::size_t>(size), '\0');  // with its NUL
      ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
      bytes += arg;
    }
  }
  if (std::wstring(target) == L"-") {
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return wrote && written == bytes.size() ? 7 : 5;
  }
  // Written whole, then renamed, so a reader never sees half of it.
  const std::wstring part = std::wstring(target) + L".part";
  const HANDLE file = ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  return ::MoveFileExW(part.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 7 : 4;
}
