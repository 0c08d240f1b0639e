/*
 * Holds the program's settings in memory, reads them once from the settings file and writes them
 * back as JSON. Load either builds the defaults, when there is no file, or parses the file, clears
 * run-time host state and turns each entry's generic JSON into the record its type calls for. Both
 * paths then fill in the built-in icons and work out the highest host ID. Encode and Save
 * serialise the same object, holding the mutex that the port and password-hash accessors also
 * take.
 */
#include "orvane/config/cfg.h"

#include <algorithm>

#include "build_settings.h"
#include "common/templates.h"
#include "platform/platform.h"

namespace orvane {

namespace {

Entry makeEntry(std::string name, std::string_view type, std::string tooltip, EntryData data = {}) {
  return Entry{
      .Name = std::move(name), .Type = std::string(type), .Tooltip = std::move(tooltip), .Data = std::move(data)};
}

// "https://duckduckgo.com/" gives "duckduckgo.com".
std::string hostNameOf(std::string_view address) {
  if (const auto scheme = address.find("://"); scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
  return std::string(address.substr(0, address.find('/')));
}

// In fixEntries `generic` refers to the JSON inside entry.Data itself, so the record is decoded
// completely before the assignment destroys that JSON; `generic` must not be read afterwards. On
// failure the entry is untouched.
template <class T>
bool convertInto(const nlohmann::json& generic, Entry& entry) {
  auto record = DecodeData<T>(generic);
  if (!record) return false;
  entry.Data = std::move(*record);
  return true;
}

}  // namespace

void Base::defaultSettings() {
  SetLocalPort(kDefaultPort);
  Version = build::kVersion;
  UpdateNotify = true;
  AutoRestart = true;
  LocalPortExpose = false;
  Registry = Hosts{};

  Host host;
  host.AutoStart = true;
  Response& tray = host.Description;
  tray.ID = 5;
  tray.Name = "Kestrel";
  tray.Tooltip = "Default custom tray";
  tray.ShowName = true;
  tray.Icon = {.IsDefault = true, .Defaultname = "kestrel", .B64 = ""};

  const std::string search = build::kSearchSite;
  const std::string maker = build::kMakerSite;
  const std::string nameTemplate = "Weather {{[[0]].City}}, {{[[0]].Country}}";
  const std::string tooltipTemplate = "Currently {{[[0]].Temperature.celcius}} °C";
  tray.AddEntry(makeEntry("Settings", kind::kSettings, "Open settings"));
  tray.AddEntry(
      makeEntry("Program folder", kind::kOpenFolder, "Opens the Orvane base folder", EntryOpenFolderData{programDir_}));
  tray.AddEntry(makeEntry("About", kind::kOpenUrl, "More information", EntryOpenUrlData{build::kProductPage}));
  tray.AddEntry(makeEntry("", kind::kSeparator, ""));
  tray.AddEntry(makeEntry("DuckDuckGo", kind::kOpenUrl, "Go to " + hostNameOf(search), EntryOpenUrlData{search}));
  tray.AddEntry(makeEntry("YouTube", kind::kOpenUrl, "Open Youtube", EntryOpenUrlData{build::kVideoSite}));
  tray.AddEntry(makeEntry(build::kMakerName, kind::kOpenUrl, "Open " + hostNameOf(maker), EntryOpenUrlData{maker}));
  tray.AddEntry(makeEntry("", kind::kSeparator, ""));
  ApiGetData weather;
  weather.ApiUrl = build::kExampleFeed;
  weather.Interval = 30;
  weather.TemplateName = nameTemplate;
  weather.TemplateUrl = std::string(build::kWebSearch) + "/search?q=weather {{[[0]].City}} {{[[0]].Country}}";
  weather.TemplateTooltip = tooltipTemplate;
  weather.DType = kind::kOpenUrl;
  // weather holds its own copies of both templates, so moving it leaves the two strings usable for
  // ParseEmpty in whatever order the arguments are evaluated.
  tray.AddEntry(makeEntry(ParseEmpty(nameTemplate), kind::kApiGet, ParseEmpty(tooltipTemplate), std::move(weather)));
  Registry.Update(host);
}

// Entries that already hold a typed record are skipped, so a second pass does them no harm. A type
// without a branch here keeps its JSON.
void Base::fixEntries(std::vector<Entry>& entries) {
  for (auto& entry : entries) {
    const auto* generic = std::get_if<nlohmann::json>(&entry.Data);
    if (generic == nullptr) continue;
    // Data that does not convert stays as read, so that saving writes it back unchanged.
    if (entry.Type == kind::kApiGet) {
      if (auto api = ApiGetDataFromMap(*generic)) entry.Data = std::move(*api);
    } else if (entry.Type == kind::kCommand) {
      convertInto<EntryCommandData>(*generic, entry);
    } else if (entry.Type == kind::kOpenUrl) {
      convertInto<EntryOpenUrlData>(*generic, entry);
    } else if (entry.Type == kind::kOpenFolder) {
      convertInto<EntryOpenFolderData>(*generic, entry);
    } else if (entry.Type == kind::kSettings) {
      convertInto<EntryOpenSettingsData>(*generic, entry);
    } else if (entry.Type == kind::kSubmenu && convertInto<EntrySubmenuData>(*generic, entry)) {
      // Children can be reached only once the submenu itself has converted, and their data may
      // still be JSON too.
      fixEntries(*SubmenuEntries(entry));
    }
  }
}

Result<void> Base::Load() {
  // loaded_ is set only at the very end, so a failed Load may be tried again, while one that
  // succeeded may not.
  if (loaded_) return Error{"config manager already loaded"};
  SetLocalPort(kDefaultPort);
  auto dir = appDir_.UserAppDataDir();
  if (!dir) return Error{dir.error()};
  const std::string path = *dir + kSettingsFile;

  platform::ReadOutcome outcome;
  auto text = platform::ReadFile(path, &outcome);
  // Only a missing file counts as a first start. Any other read failure is returned, so that
  // defaults do not stand in for settings that exist but could not be read.
  if (!text && outcome.missing) {
    defaultSettings();
    Firstload = true;
  } else if (!text) {
    return Error{text.error()};
  } else {
    auto parsed = ParseJson(*text);
    if (!parsed) return Error{path + ": " + parsed.error()};
    if (!parsed->is_object()) return Error{path + ": expected an object, found " + parsed->type_name()};
    if (auto read = ReadJson(*parsed, *this); !read) return Error{path + ": " + read.error()};
    for (auto& [key, host] : Registry.jsonValue()) {
      // These describe a running session, so whatever the file says about them is overridden.
      host->State = state::kStopped;
      host->RestartRequired = false;
      host->PluginMissing = false;
      host->PluginRefused.clear();
      Response& tray = host->Description;
      fixEntries(tray.Entries);
      // Despite its name this is the largest entry ID, not a number of entries: IDs 2, 7 and 4
      // give 7, and no entries give 0.
      tray.count = 0;
      ForEachEntry(tray.Entries, [&](const Entry& entry) { tray.count = std::max(tray.count, entry.ID); });
    }
  }
  Registry.FillBuiltInIcons();
  for (const auto& [key, host] : Registry.items()) highestID_ = std::max(highestID_, host->Description.ID);
  loaded_ = true;
  return {};
}

std::string Base::Encode() {
  // Also covers encodedSize_, which each call reads and then replaces. The size hint adds an
  // eighth: after 8000 bytes the next call asks for 9000.
  std::lock_guard lock(portMutex_);
  // The file changes little between saves, so the last size is a good guess of the next.
  std::string text = ToJson(*this, encodedSize_ + encodedSize_ / 8);
  encodedSize_ = text.size();
  return text;
}

Result<void> Base::Save() {
  auto dir = appDir_.UserAppDataDir();
  if (!dir) return Error{dir.error()};
  platform::WriteOutcome outcome;
  const auto written = platform::WriteFileAtomic(
      *dir + kSettingsFile,
      [this](const platform::FileWrite& write) {
        // Taken inside the callback and held while the JSON is streamed out, so a port or password
        // change waits until this writing is done.
        std::lock_guard lock(portMutex_);
        JsonWriter w(write);
        WriteJson(w, *this);
        w.flush();
      },
      &outcome);
  if (!written) return Error{outcome.reason};
  return {};
}

std::int64_t Base::LocalPortGet() {
  std::lock_guard lock(portMutex_);
  return LocalPort;
}

void Base::SetLocalPort(std::int64_t port) {
  std::lock_guard lock(portMutex_);
  LocalPort = port;
}

std::string Base::ExposePasswordHash() {
  std::lock_guard lock(portMutex_);
  return exposePasswordHash_;
}

void Base::SetExposePasswordHash(std::string hash) {
  std::lock_guard lock(portMutex_);
  exposePasswordHash_ = std::move(hash);
}

void Base::MoveToNextPort() {
  std::lock_guard lock(portMutex_);
  // Steps up by one within the range and wraps at its end: kLastPort - 1 gives kLastPort, which
  // then gives kDefaultPort. A port outside the range also restarts at kDefaultPort. Whether the
  // new port is free is not checked here.
  LocalPort = LocalPort >= kDefaultPort && LocalPort < kLastPort ? LocalPort + 1 : kDefaultPort;
}

}  // namespace orvane
