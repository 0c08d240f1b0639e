#include "orvane/plugin_folder.h"

#include <set>

#include "common/icons.h"
#include "common/plugin_file.h"
#include "platform/platform.h"

namespace orvane {

namespace {

constexpr std::string_view kPluginIcon = "kestrel";

struct FoundPlugin {
  std::string path;
  std::string problem;  // why it must not run
};

// The name a host made from the plugin gets: the title its text declares, else its file's first part.
std::string madeName(const std::string& fileName, const std::string& path) {
  const auto text = platform::ReadFile(path);
  const std::string title = plugin::ReadMetadata(text ? *text : std::string()).title;
  return title.empty() ? plugin::NameOf(fileName) : title;
}

Host newPluginHost(const std::string& fileName, const FoundPlugin& found, std::string name) {
  Host host;
  host.AutoStart = true;
  host.PluginRefused = found.problem;
  Response& tray = host.Description;
  tray.Name = std::move(name);
  tray.Icon = {.IsDefault = true, .Defaultname = std::string(kPluginIcon), .B64 = *icons::GetB64(kPluginIcon)};
  tray.Plugin = fileName;
  tray.PluginPath = found.path;
  return host;
}

// Whether the user changed anything of what newPluginHost made, so that the host outlives its
// plugin's file. A time-out saved as the default changes nothing; the variables live in the file
// beside the plugin, which stays. `name` is the made name as far as known, else empty.
bool customised(const Host& host, const std::string& name) {
  const Response& tray = host.Description;
  const bool nameMade = tray.Name == plugin::NameOf(tray.Plugin) || (!name.empty() && tray.Name == name);
  const bool timeoutMade = tray.PluginTimeout == 0 || tray.PluginTimeout == Response::kDefaultPluginTimeout;
  const bool iconMade = tray.Icon.IsDefault && tray.Icon.Defaultname == kPluginIcon;
  return !nameMade || !timeoutMade || !iconMade || !tray.Tooltip.empty() || tray.ShowName || !tray.Entries.empty() ||
         tray.IconText.has_value() || !host.AutoStart;
}

}  // namespace

Result<void> PluginFolder::Open() {
  auto dir = cfg_.UserAppDataDir();
  if (!dir) return Error{dir.error()};
  folder_ = *dir + kPluginFolder + platform::kSeparator;
  if (auto made = platform::EnsureDirectory(folder_); !made) return made;
  // The moves of this first scan are dropped: the start-up task in main.cpp starts the hosts
  // marked AutoStart once the server answers.
  std::lock_guard scanning(scanning_);
  std::lock_guard lock(cfg_.RegistryMutex());
  (void)scan();
  return {};
}

Result<void> PluginFolder::Watch() {
  auto watch = platform::FolderWatch::Start(folder_, [this] {
    std::lock_guard scanning(scanning_);
    Moves moves;
    {
      std::lock_guard lock(cfg_.RegistryMutex());
      moves = scan();
    }
    // Runs after the inner block has released the registry lock, which must not be held while
    // waiting for a process manager.
    follow(moves);
  });
  if (!watch) return Error{watch.error()};
  std::lock_guard lock(cfg_.RegistryMutex());
  watch_ = std::move(*watch);
  return {};
}

PluginFolder::Moves PluginFolder::scan() {
  refusal_.clear();
  if (const std::string problem = platform::StrictModesProblem(folder_); !problem.empty()) {
    refusal_ = "the plugin folder " + folder_ + " " + problem + ": nothing in it runs";
  }
  std::map<std::string, FoundPlugin> found;
  auto listing = platform::ListDirectory(folder_);
  if (!listing) {
    refusal_ = "the plugin folder cannot be read: " + listing.error();
  } else {
    for (const platform::FolderEntry& entry : *listing) {
      const std::string path = folder_ + entry.name;
      if (entry.isFolder || !plugin::IsPluginName(entry.name) || !platform::MayRunAsPlugin(path)) continue;
      std::string problem = refusal_;
      if (problem.empty()) {
        if (const std::string own = platform::StrictModesProblem(path); !own.empty()) {
          problem = "the plugin file " + own + ": it does not run";
        }
      }
      found[entry.name] = {path, std::move(problem)};
    }
  }

  Moves moves;
  bool changed = false;
  std::set<std::string> hosted;
  for (const auto& host : cfg_.Registry.GetList()) {
    Response& tray = host->Description;
    if (tray.Plugin.empty()) continue;
    const auto file = found.find(tray.Plugin);
    const bool missing = file == found.end();
    auto seen = seen_.find(tray.Plugin);
    // Gone from a folder read well: nothing of the user's would be lost with it, and a
    // plugin that returns makes the same host again.
    if (missing && listing && !customised(*host, seen == seen_.end() ? std::string() : seen->second.name)) {
      cfg_.Registry.Delete(tray.ID);
      if (seen != seen_.end()) seen_.erase(seen);
      moves.forget.push_back(tray.ID);
      changed = true;
      continue;
    }
    hosted.insert(tray.Plugin);
    const bool mayStartBefore = host->MayStart();
    const std::string refused = missing ? refusal_ : file->second.problem;
    const std::string path = folder_ + tray.Plugin;
    changed |= host->PluginMissing != missing || host->PluginRefused != refused || tray.PluginPath != path;
    host->PluginMissing = missing;
    host->PluginRefused = refused;
    tray.PluginPath = path;

    const std::string stamp = missing ? std::string() : platform::ChangeStamp(path);
    if (seen == seen_.end()) seen = seen_.emplace(tray.Plugin, Seen{stamp, {}}).first;
    // Read while the file is there, for the day it goes.
    if (!missing && seen->second.name.empty()) seen->second.name = madeName(tray.Plugin, path);
    const bool fileChanged = seen->second.stamp != stamp;
    seen->second.stamp = stamp;
    if (!host->MayStart()) {
      if (mayStartBefore) moves.stop.push_back(tray.ID);
    } else if (!mayStartBefore) {
      if (host->AutoStart) moves.start.push_back(tray.ID);
    } else if (fileChanged && host->State == state::kRunning) {
      moves.restart.push_back(tray.ID);
    }
  }
  for (const auto& [fileName, plugin] : found) {
    // Anyone could have put a file into a folder refused, so it makes no host either.
    if (hosted.contains(fileName) || !refusal_.empty()) continue;
    std::string name = madeName(fileName, plugin.path);
    seen_[fileName] = {platform::ChangeStamp(plugin.path), name};
    Host host = newPluginHost(fileName, plugin, std::move(name));
    host.Description.ID = cfg_.NewID();
    cfg_.Registry.Update(host);
    if (host.MayStart()) moves.start.push_back(host.Description.ID);
    changed = true;
  }
  if (changed) (void)cfg_.Save();  // the registry keeps the change; the next save writes it
  return moves;
}

void PluginFolder::follow(const Moves& moves) {
  for (const std::int64_t id : moves.forget) supervisor_.Forget(id);
  for (const std::int64_t id : moves.stop) supervisor_.Stop(id);
  for (const std::int64_t id : moves.start) supervisor_.Start(id);
  for (const std::int64_t id : moves.restart) supervisor_.Restart(id);
}

}  // namespace orvane
