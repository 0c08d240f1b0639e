// menulet: shows one tray host's icon and menu, started by the settings server as
// `menulet :<port> <id>`.

#include <csignal>
#include <string>
#include <vector>

#include "menulet/app.h"
#include "menulet/tray.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // API feeds are fetched in a short-lived copy of this program (see HttpGetApart).
  if (auto helper = orvane::platform::ServeHttpGetApart(argc, argv)) return *helper;
  // A server that went away must not kill us through its closed output pipe; the liveness
  // check decides when we end.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  auto tray = orvane::menulet::MakeSystemTray(args.size() > 2 ? args[2] : std::string());
  tray->Run([&tray, &args] { orvane::menulet::onReady(*tray, args); });
}
