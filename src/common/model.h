#pragma once
// The tray description: what one tray icon shows, shared by the server and the tray process.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/command_line.h"
#include "base/result.h"
#include "common/json_record.h"

namespace orvane {

struct Icon {
  bool IsDefault = false;
  std::string Defaultname;
  std::string B64;  // the whole .ico file, standard base64

  static constexpr auto fields() {
    return std::tuple{field("IsDefault", &Icon::IsDefault), field("Defaultname", &Icon::Defaultname),
                      field("B64", &Icon::B64)};
  }
};

struct EntryOpenUrlData {
  std::string Location;
  static constexpr auto fields() { return std::tuple{field("location", &EntryOpenUrlData::Location)}; }
};

struct EntryOpenFolderData {
  std::string Location;
  static constexpr auto fields() { return std::tuple{field("location", &EntryOpenFolderData::Location)}; }
};

struct EntryCommandData {
  std::string Command;
  static constexpr auto fields() { return std::tuple{field("command", &EntryCommandData::Command)}; }

  // Program and arguments, cut at every single space; quotes are ordinary characters.
  ProgramAndArguments Split() const;
};

// Carried and stored only: a settings entry always opens the settings page.
struct EntryOpenSettingsData {
  std::string Location;
  static constexpr auto fields() { return std::tuple{field("location", &EntryOpenSettingsData::Location)}; }
};

struct ApiGetData {
  std::string ApiUrl;
  // Built by the tray process from the templates; never stored.
  std::string ParsedUrl;
  std::string ParsedCommand;
  std::vector<std::string> ParsedArgs;
  std::int64_t Interval = 0;  // seconds
  std::string TemplateName;
  std::string TemplateCommand;
  std::string TemplateUrl;
  std::string TemplateTooltip;
  std::string DType;  // what a click does: "openurl", "command", anything else nothing
  // Optional, written only when set, so files from before them read and write back unchanged.
  bool InPanel = false;     // its live title is the tray's panel text (one entry a host)
  bool ShowErrors = false;  // a failed fetch or template shows a marker and the reason
  // A local program instead of the address: "source" "command" (else "url"), its command line
  // cut like a command entry's, and how long a run may take (0: the default).
  std::string Source;
  std::string SourceCommand;
  std::int64_t Timeout = 0;  // seconds

  static constexpr std::string_view kSourceCommand = "command";
  static constexpr std::int64_t kDefaultTimeout = 10;
  static constexpr std::int64_t kMaxTimeout = 300;

  bool RunsCommand() const { return Source == kSourceCommand; }
  ProgramAndArguments SplitSourceCommand() const { return EntryCommandData{SourceCommand}.Split(); }
  // A stored time-out out of range is held within 1 to 300 s.
  std::chrono::seconds CommandTimeout() const {
    return std::chrono::seconds(Timeout == 0 ? kDefaultTimeout : std::clamp<std::int64_t>(Timeout, 1, kMaxTimeout));
  }

  static constexpr auto fields() {
    return std::tuple{field("apiurl", &ApiGetData::ApiUrl).required(),
                      field("interval", &ApiGetData::Interval).required().wholeOfAnyNumber(),
                      field("template_name", &ApiGetData::TemplateName).required(),
                      field("template_command", &ApiGetData::TemplateCommand).required(),
                      field("template_url", &ApiGetData::TemplateUrl).required(),
                      field("template_tooltip", &ApiGetData::TemplateTooltip).required(),
                      field("dtype", &ApiGetData::DType).required(),
                      field("in_panel", &ApiGetData::InPanel, true),
                      field("show_errors", &ApiGetData::ShowErrors, true),
                      field("source", &ApiGetData::Source, true),
                      field("source_command", &ApiGetData::SourceCommand, true),
                      field("timeout", &ApiGetData::Timeout, true)};
  }
};

struct Entry;

// A submenu's data: its own entries, in order; they may be submenus in turn.
struct EntrySubmenuData {
  std::vector<Entry> Entries;
  static constexpr auto fields() { return std::tuple{field("entries", &EntrySubmenuData::Entries)}; }
};

// An entry's data: null, the generic value as read (until it is turned into its kind's
// record, or kept as read when it does not convert), or the kind's record.
using EntryData = std::variant<std::monostate, nlohmann::json, EntryOpenUrlData, EntryOpenFolderData, EntryCommandData,
                               EntryOpenSettingsData, ApiGetData, EntrySubmenuData>;

void writeJsonValue(JsonWriter& w, const EntryData& data);
void readJsonValue(const nlohmann::json& j, EntryData& data);

namespace kind {
inline constexpr std::string_view kOpenUrl = "openurl";
inline constexpr std::string_view kOpenFolder = "openfolder";
inline constexpr std::string_view kCommand = "command";
inline constexpr std::string_view kSettings = "settings";
inline constexpr std::string_view kSeparator = "separator";
inline constexpr std::string_view kApiGet = "apiget";
inline constexpr std::string_view kSubmenu = "submenu";
}  // namespace kind

struct Entry {
  std::string Name{};
  std::string Type{};  // the kind tag, "dtype"
  std::string Tooltip{};
  EntryData Data{};
  std::int64_t ID = 0;

  static constexpr auto fields() {
    return std::tuple{field("name", &Entry::Name), field("dtype", &Entry::Type), field("tooltip", &Entry::Tooltip),
                      field("data", &Entry::Data), field("id", &Entry::ID)};
  }
};

struct Response {
  orvane::Icon Icon;
  std::string Name;
  std::string Tooltip;
  std::vector<Entry> Entries;
  bool ShowName = false;
  std::int64_t ID = 0;
  std::int64_t count = 0;  // highest entry id handed out; never stored
  bool HasNewVersion = false;
  std::string HID;  // liveness key of the current tray-process run
  // The panel text drawn into the icon; absent where the user made no choice, which means off
  // except for the default of plugin hosts (see menulet/icon_text.h).
  std::optional<bool> IconText;
  // A host whose menu a plugin prints: its file name in the plugin folder, how long one run
  // may take (0: the default), and its absolute path (derived from the folder at every scan).
  // Left out on every other host, so files written before read and write back the same.
  std::string Plugin;
  std::int64_t PluginTimeout = 0;  // seconds
  std::string PluginPath;

  static constexpr std::int64_t kDefaultPluginTimeout = 60;
  static constexpr std::int64_t kMaxPluginTimeout = 3600;

  static constexpr auto fields() {
    return std::tuple{field("icon", &Response::Icon),
                      field("name", &Response::Name),
                      field("tooltip", &Response::Tooltip),
                      field("tentries", &Response::Entries, true),
                      field("show_name", &Response::ShowName),
                      field("id", &Response::ID),
                      field("has_new_version", &Response::HasNewVersion),
                      field("hid", &Response::HID),
                      field("icon_text", &Response::IconText, true),
                      field("plugin", &Response::Plugin, true),
                      field("plugin_timeout", &Response::PluginTimeout, true),
                      field("plugin_path", &Response::PluginPath, true)};
  }

  // Gives the entry the next id (11 and up) and appends it to `list`: the top level, or a
  // submenu's entries.
  void AddEntry(Entry entry);
  void AddEntry(Entry entry, std::vector<Entry>& list);
};

// Where an entry stands in a menu tree: its list, its place there, and how many submenus hold it.
struct EntryPlace {
  std::vector<Entry>* list = nullptr;
  std::size_t index = 0;
  int depth = 0;  // 0: the top level
  Entry& entry() const { return (*list)[index]; }
};

// The first entry with this id at any depth, top level first; nullopt when there is none.
std::optional<EntryPlace> FindEntryPlace(std::vector<Entry>& entries, std::int64_t id);

// The entries of a submenu entry; nullptr for an entry of any other kind or one whose data did
// not convert.
std::vector<Entry>* SubmenuEntries(Entry& entry);
const std::vector<Entry>* SubmenuEntries(const Entry& entry);

// How many submenus stand one inside the other in this entry, itself included: 0 for an entry
// of any other kind, 1 for a submenu without submenus.
int SubmenuLevels(const Entry& entry);

// Calls `visit` for every entry, each before what it holds.
void ForEachEntry(const std::vector<Entry>& entries, const std::function<void(const Entry&)>& visit);
void ForEachEntry(std::vector<Entry>& entries, const std::function<void(Entry&)>& visit);

// Fills an entry's data record from its generic form by member name.
template <class T>
Result<T> DecodeData(const nlohmann::json& data) {
  if (!data.is_object()) return Error{"data is not an object"};
  T record;
  if (auto r = ReadJson(data, record); !r) return Error{r.error()};
  return record;
}

// Builds API entry data from its generic form. Every one of the seven members must be there
// with its JSON type; "interval" loses its fraction.
inline Result<ApiGetData> ApiGetDataFromMap(const nlohmann::json& data) { return DecodeData<ApiGetData>(data); }

}  // namespace orvane
