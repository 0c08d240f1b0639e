// The settings server: one per user account.
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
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
// Long enough for a tray process that does not answer to be killed at the end of its grace.
constexpr std::chrono::milliseconds kEndWait = ProcessManager::kEndGrace + std::chrono::milliseconds(300);

// Before any other thread starts. Should it fail, the server ends as it always could, and its
// tray processes end at their next liveness check.
void endOnRequest() {
  auto taken = platform::EndOnRequest([] {
    if (Supervisor* supervisor = endingSupervisor.load()) (void)supervisor->EndAll(kEndWait);
  });
  if (!taken) std::cerr << "end requests: " << taken.error() << std::endl;
}

// Waits until our own server answers, then starts the tray hosts marked for it, opens the page
// after a first start and hands over to the update poller, whose first check is the one at start.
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
  updates.updatePoller(cfg.UpdateNotify, [&] {
    if (cfg.UpdateNotify) openPage(cfg.LocalPortGet());
  });
}

std::string noFreePort(const std::set<std::int64_t>& taken) {
  std::string text = "no free port from " + std::to_string(kDefaultPort) + " to " + std::to_string(kLastPort);
  for (const std::int64_t port : taken) {
    if (port < kDefaultPort || port > kLastPort) text += ", nor the configured port " + std::to_string(port);
  }
  return text;
}

void printHelp() {
  std::cout << "orvane " << build::kVersion
            << ": the settings server of Orvane. It keeps your tray icons in settings.json, starts a tray-icon "
               "process for each and serves the settings page on http://127.0.0.1:"
            << kDefaultPort << "/ (unless the settings name another port, or it is taken); a second start opens "
            << "that page. orvane --turn-off-start-at-login turns off the start at log-in when it names this "
            << "program, as its uninstaller does"
#ifdef _WIN32
            << "; orvane --end-running ends your running Orvane, its tray icons with it, as the uninstaller does "
               "first"
#endif
            << ". Settings folder: ";
  if (auto user = platform::CurrentUser()) {
    std::cout << shortdir::AppDataDir(platform::ConfigRoot(*user)).Path() << '\n';
  } else {
    std::cout << "unknown (" << user.error() << ")\n";
  }
}

// Leaves an entry that names another copy of the program alone: that one is still there.
int turnOffStartAtLogin() {
  auto on = platform::StartsAtLogin();
  const auto off = on && *on ? platform::SetStartAtLogin(false) : Result<void>();
  if (on && off) return 0;
  std::cerr << "start at log-in: " << (on ? off.error() : on.error()) << std::endl;
  return 1;
}

#ifdef _WIN32
constexpr const char* kOptions = "--help | --version | --turn-off-start-at-login | --end-running";

// The uninstaller's first step, so that the files it removes are no longer in use. A server ends
// its tray processes within its end grace; the rest is for a slow machine.
int endRunning() {
  const auto ended = platform::EndOtherPrograms(std::chrono::seconds(10));
  if (ended) return 0;
  std::cerr << "end running: " << ended.error() << std::endl;
  return 1;
}
#else
constexpr const char* kOptions = "--help | --version | --turn-off-start-at-login";
#endif

// --version, --help and the uninstaller's options are answered; orvane takes no other argument,
// so anything else is refused before a server or a tray process starts.
std::optional<int> answerCommandLine(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view option = argv[1];
  platform::UseParentConsole();
  if (option == "--turn-off-start-at-login") return turnOffStartAtLogin();
#ifdef _WIN32
  if (option == "--end-running") return endRunning();
#endif
  if (option == "--version") {
    std::cout << build::kVersion << '\n';
  } else if (option == "--help") {
    printHelp();
  } else {
    std::cerr << "orvane: unknown option \"" << option << "\"\nusage: orvane [" << kOptions << "]" << std::endl;
    return 2;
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
  const std::string programDir = shortdir::Get();
  auto loading = std::make_unique<Base>(appDir, programDir);
  // Loading only reads, and its outcome counts only once no server of this user runs; the port
  // it read (the default when it failed before reaching it) is the one asked besides the range.
  const auto loaded = loading->Load();
  if (const auto port = RunningInstancePort(user->name, InstancePorts(loading->LocalPortGet()))) {
    std::cout << "Orvane is already running for current user  \"" << user->name << "\" on port 127.0.0.1:" << *port
              << std::endl;
    openPage(*port);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return 0;
  }
  if (!loaded) {
    std::cerr << loaded.error() << std::endl;
    return 1;
  }
  // Never destroyed from here on: detached tasks use the configuration until the process ends,
  // and the tray processes outlive a server that is killed.
  auto& cfg = *loading.release();
  auto& supervisor = *new Supervisor(cfg, programDir);
  endingSupervisor = &supervisor;
  auto& plugins = *new PluginFolder(cfg, supervisor);
  if (auto opened = plugins.Open(); !opened) std::cerr << "plugins: " << opened.error() << std::endl;
  auto& updates = *new Updates(ManifestUrl());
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
  // Taken since the last port served at; meeting one of them again, every port is taken.
  std::set<std::int64_t> taken;
  for (;;) {
    switch (listener.Serve(server::newServer(app), port)) {
      case server::ServeEnd::Relisten: taken.clear(); break;
      case server::ServeEnd::AddressInUse:
        // It may pose as this user's server; the user learns why the address moved.
        if (platform::LoopbackPortHolder(static_cast<int>(port)) == platform::PortHolder::AnotherUser) {
          std::cout << "127.0.0.1:" << port
                    << " is held by a program of another user; Orvane moves on to the next free port" << std::endl;
        }
        taken.insert(port);
        cfg.MoveToNextPort();
        port = cfg.LocalPortGet();
        if (taken.contains(port)) {
          std::cerr << noFreePort(taken) << std::endl;
          return 1;
        }
        break;
      case server::ServeEnd::OtherFailure: return 0;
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
