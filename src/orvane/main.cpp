#include <iostream>

#include "build_settings.h"
#include "orvane/config/cfg.h"
#include "platform/platform.h"

int main() {
  using namespace orvane;
  auto user = platform::CurrentUser();
  if (!user) {
    std::cerr << user.error() << '\n';
    return 1;
  }
  Base cfg(shortdir::AppDataDir(platform::ConfigRoot(*user)), shortdir::Get());
  if (auto loaded = cfg.Load(); !loaded) {
    std::cerr << loaded.error() << '\n';
    return 1;
  }
  const auto dir = cfg.UserAppDataDir();
  std::cout << "Orvane " << build::kVersion << ": " << cfg.Registry.items().size() << " tray host(s) "
            << (cfg.Firstload ? "from the defaults" : "from " + *dir + kSettingsFile)
            << ". The settings server is not in this build yet.\n";
  return 0;
}
