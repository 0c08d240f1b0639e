// menulet on Windows: shows one tray host's icon and menu, started by the settings server as
// `menulet.exe :<port> <id>`.

#include "platform/text_win32.h"
// After windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

#include "menulet/app.h"
#include "menulet/tray.h"
#include "platform/platform.h"

namespace {

// The arguments in UTF-8; the C runtime's argv would be in the ANSI code page.
std::vector<std::string> arguments() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(orvane::platform::Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace

int main() {
  const std::vector<std::string> args = arguments();
  auto tray = orvane::menulet::MakeSystemTray(args.size() > 2 ? args[2] : std::string());
  // The server asks us to end before it kills us: the shell would keep our icon until the
  // pointer passes over it. Should this fail, we are killed as before.
  (void)orvane::platform::EndOnRequest([&tray] { tray->Remove(); });
  tray->Run([&tray, &args] { orvane::menulet::onReady(*tray, args); });
}
