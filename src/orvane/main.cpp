// The settings server: one per user account.
#include <atomic>
#include <chrono>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include "build_settings.h"
#include "common/random.h"
#include "common/randstring.h"
#include "orvane/config/cfg.h"
#include "orvane/instance.h"
#include "orvane/plugin_folder.h"
#include "orvane/server/server.h"
#include "orvane/supervision/supervisor.h"
#include "orvane/updates.h"
#include "platform/console.h"
#include "platform/platform.h"

namespace orvane {
namespace {

void openPage(std::int64_t port) { (void)platform::OpenAddress(LoopbackAddress(port)); }

// Set before the first tray process can start; when the server is asked to end, its tray
// processes end first, so that no icon waits for its next liveness check.
std::atomic<Supervisor*> endingSupervisor = nullptr;
constexpr std::chrono::milliseconds kEndWait{800};

// Before any other thread starts. Should it fail, the server ends as it always could, and its
// tray processes end at their next liveness check.
void endOnRequest() {
  auto taken = platform::EndOnRequest([] {
    if (Supervisor* supervisor = endingSupervisor.load()) (void)supervisor->EndAll(kEndWait);
  });
  if (!taken) std::cerr << "end requests: " << taken.error() << std::endl;
}

// Waits until our own server answers, then starts the tray hosts marked for it, opens the page
// after a first start and hands over to the update poller.
void companion(Base& cfg, Supervisor& supervisor, Updates& updates, const std::string& instanceKey) {
  while (!ServesThisInstance(cfg.LocalPortGet(), instanceKey)) {
    // A refused connection fails at once; a short pause keeps the wait from spinning a core.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::vector<std::int64_t> autoStart;
  {
    std::lock_guard lock(cfg.RegistryMutex());
    for (const auto& [key, host] : cfg.Registry.items()) {
      if (host->AutoStart) autoStart.push_back(host->Description.ID);
    }
  }
  for (const std::int64_t id : autoStart) supervisor.Start(id);
  if (cfg.Firstload) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    openPage(cfg.LocalPortGet());
  }
  updates.updatePoller([&] {
    if (cfg.UpdateNotify) openPage(cfg.LocalPortGet());
  });
}

void printHelp() {
  std::cout << "orvane " << build::kVersion
            << ": the settings server of Orvane. It keeps your tray icons in settings.json, starts a tray-icon "
               "process for each and serves the settings page on http://127.0.0.1:"
            << kDefaultPort << "/ (unless the settings name another port, or it is taken); a second start opens "
            << "that page. Settings folder: ";
  if (auto user = platform::CurrentUser()) {
    std::cout << shortdir::AppDataDir(platform::ConfigRoot(*user)).Path() << '\n';
  } else {
    std::cout << "unknown (" << user.error() << ")\n";
  }
}

// --version and --help are answered; any other command line starts the server as ever.
std::optional<int> answerCommandLine(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view option = argv[1];
  if (option != "--version" && option != "--help") return std::nullopt;
  platform::UseParentConsole();
  if (option == "--version") {
    std::cout << build::kVersion << '\n';
  } else {
    printHelp();
  }
  std::cout.flush();
  return 0;
}

int run() {
  endOnRequest();
  SeedRandom(static_cast<std::uint64_t>(platform::NowNanos()));
  const std::string instanceKey = randstring::Create(8);
  auto user = platform::CurrentUser();
  if (!user) return 0;

  const shortdir::AppDataDir appDir(platform::ConfigRoot(*user));
  if (const auto port = RunningInstancePort(user->name, InstancePorts(StoredLocalPort(appDir)))) {
    std::cout << "Orvane is already running for current user  \"" << user->name << "\" on port 127.0.0.1:" << *port
              << std::endl;
    openPage(*port);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return 0;
  }

  // Never destroyed: detached tasks use the configuration until the process ends, and the
  // tray processes outlive a server that is killed.
  const std::string programDir = shortdir::Get();
  auto& cfg = *new Base(appDir, programDir);
  if (auto loaded = cfg.Load(); !loaded) {
    std::cerr << loaded.error() << std::endl;
    return 1;
  }
  auto& supervisor = *new Supervisor(cfg, programDir);
  endingSupervisor = &supervisor;
  auto& plugins = *new PluginFolder(cfg, supervisor);
  if (auto opened = plugins.Open(); !opened) std::cerr << "plugins: " << opened.error() << std::endl;
  auto& updates = *new Updates(ManifestUrl());
  std::thread([&updates] { (void)updates.updateCheck(); }).detach();
  std::thread([&cfg, &supervisor, &updates, instanceKey] {
    companion(cfg, supervisor, updates, instanceKey);
  }).detach();
  if (!plugins.Folder().empty()) {
    if (auto watched = plugins.Watch(); !watched) std::cerr << "plugins: " << watched.error() << std::endl;
  }

  server::Listener listener(cfg.LocalPortExpose);
  server::App app{.cfg = cfg,
                  .supervisor = supervisor,
                  .updates = updates,
                  .listener = listener,
                  .plugins = plugins,
                  .instanceKey = instanceKey,
                  .userName = user->name};
  // A port saved in the settings counts from the next start; a change of exposure listens
  // again at this one.
  std::int64_t port = cfg.LocalPortGet();
  for (;;) {
    switch (listener.Serve(server::newServer(app), port)) {
      case server::ServeEnd::Relisten:
        break;
      case server::ServeEnd::AddressInUse:
        cfg.MoveToNextPort();
        port = cfg.LocalPortGet();
        break;
      case server::ServeEnd::OtherFailure:
        return 0;
    }
  }
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  // The update check and the API test run their requests in a copy of this program (see
  // HttpGetApart).
  if (auto helper = orvane::platform::ServeHttpGetApart(argc, argv)) return *helper;
  if (auto answered = orvane::answerCommandLine(argc, argv)) return *answered;
  return orvane::run();
}
