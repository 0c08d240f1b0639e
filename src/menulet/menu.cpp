/*
 * Plans the menu of a tray description and derives the texts and addresses that go with it.
 * PlanMenu sends the top-level entries through PlanEntry, which picks the line's action by tag
 * and, for a submenu, goes back through planEntries one level deeper. PlanMenu then marks at most
 * one API line for the panel, and PanelText looks for that mark, so it needs the lines PlanMenu
 * returned. No state is kept between calls.
 */
#include "menulet/menu.h"

#include <iterator>
#include <span>

#include "base/web_address.h"
#include "menulet/notify_parts.h"

namespace orvane::menulet {

namespace {

// Entry data as read from the wire is generic; a description built in memory may hold the record.
template <class Record>
Result<Record> decode(const EntryData& data) {
  // Missing data count as a record of defaults, not as an error, so such an entry still gets its
  // line.
  if (std::holds_alternative<std::monostate>(data)) return Record{};
  if (const auto* record = std::get_if<Record>(&data)) return *record;
  if (const auto* generic = std::get_if<nlohmann::json>(&data)) return DecodeData<Record>(*generic);
  return Error{"data of another kind"};
}

// Unlike `decode`, this has no default for missing data: an API entry without any is an error, and
// planEntries leaves it out.
Result<ApiGetData> decodeApi(const EntryData& data) {
  if (const auto* record = std::get_if<ApiGetData>(&data)) return *record;
  if (const auto* generic = std::get_if<nlohmann::json>(&data)) return ApiGetDataFromMap(*generic);
  return Error{"no API data"};
}

PlannedLine line(const Entry& entry, LineAction action) {
  return PlannedLine{.title = entry.Name, .action = std::move(action)};
}

// The lines of these entries, less those that show nothing or do not decode.
std::vector<PlannedLine> planEntries(const std::vector<Entry>& entries, int depth) {
  std::vector<PlannedLine> lines;
  for (const auto& entry : entries) {
    // The first test drops errors, the second drops tags that show nothing; either way the
    // neighbouring entries keep their lines.
    if (auto planned = PlanEntry(entry, depth); planned && *planned) lines.push_back(std::move(**planned));
  }
  return lines;
}

// The first line, depth-first in menu order, that `wanted` picks; null when none does.
template <class Line, class Wanted>
Line* findLine(std::span<Line> lines, const Wanted& wanted) {
  for (auto& line : lines) {
    // A submenu's own line is tested before its contents, and its contents before the next
    // sibling. The pointer leads into the caller's lines and holds only until they are moved.
    if (wanted(line)) return &line;
    if (auto* submenu = std::get_if<SubmenuLine>(&line.action)) {
      if (auto* found = findLine(std::span<Line>(submenu->lines), wanted)) return found;
    }
  }
  return nullptr;
}

}  // namespace

Result<std::optional<PlannedLine>> PlanEntry(const Entry& entry, int depth) {
  using Planned = std::optional<PlannedLine>;
  const std::string& tag = entry.Type;
  if (tag == kind::kSeparator) return Planned{line(entry, SeparatorLine{})};
  if (tag == kind::kSettings) return Planned{line(entry, OpenSettings{})};
  if (tag == kind::kOpenUrl) {
    auto data = decode<EntryOpenUrlData>(entry.Data);
    if (!data) return Error{data.error()};
    return Planned{line(entry, OpenUrl{data->Location})};
  }
  if (tag == kind::kOpenFolder) {
    auto data = decode<EntryOpenFolderData>(entry.Data);
    if (!data) return Error{data.error()};
    return Planned{line(entry, OpenFolder{data->Location})};
  }
  if (tag == kind::kCommand) {
    auto data = decode<EntryCommandData>(entry.Data);
    if (!data) return Error{data.error()};
    auto [program, args] = data->Split();
    return Planned{line(entry, RunCommand{std::move(program), std::move(args)})};
  }
  if (tag == kind::kApiGet) {
    auto data = decodeApi(entry.Data);
    if (!data) return Error{data.error()};
    return Planned{line(entry, ApiDriven{std::move(*data)})};
  }
  if (tag == kind::kSubmenu) {
    // Top-level entries have depth 0. Checking before the decode ends the recursion through
    // planEntries, and costs the menu just this submenu, not the lines around it.
    if (depth >= kMaxSubmenuDepth) return Error{"submenus nested too deep"};
    // Its entries' data are generic again, and decode one by one.
    auto data = decode<EntrySubmenuData>(entry.Data);
    if (!data) return Error{data.error()};
    // An entry that fails in here is dropped by planEntries, so the submenu itself still shows, if
    // need be with no lines.
    return Planned{line(entry, SubmenuLine{planEntries(data->Entries, depth + 1)})};
  }
  // An unknown tag is a success without a line, not an error.
  return Planned{};
}

std::vector<PlannedLine> PlanMenu(const Response& description) {
  std::vector<PlannedLine> lines;
  if (description.HasNewVersion) {
    lines.push_back(PlannedLine{.title = "New update", .action = OpenSettings{}});
  }
  auto entries = planEntries(description.Entries, 0);
  lines.insert(lines.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  const auto asksForPanel = [](const PlannedLine& l) {
    const auto* api = std::get_if<ApiDriven>(&l.action);
    return api != nullptr && api->data.InPanel;
  };
  // Marked only once all lines are in place, since a later insertion could leave the pointer
  // dangling.
  if (auto* panel = findLine(std::span(lines), asksForPanel)) panel->inPanel = true;
  return lines;
}

std::string PanelText(const Response& description, const std::vector<PlannedLine>& lines) {
  // Goes by the mark PlanMenu set, not by the entry's own InPanel, which several lines may carry.
  if (const auto* panel = findLine(std::span(lines), [](const PlannedLine& l) { return l.inPanel; })) {
    return panel->title;
  }
  return description.ShowName ? description.Name : std::string();
}

std::string FailedTitle(std::string_view title) {
  return "\xE2\x9A\xA0 " + std::string(title);  // U+26A0, a warning sign
}

std::string FailureNote(std::string_view what, std::string_view reason) {
  // Room for a reason in any tooltip, and one line, as tooltips and labels draw best.
  constexpr std::size_t kNoteUnits = 120;
  // Without a line break the find gives npos, and the whole reason stays.
  reason = reason.substr(0, reason.find_first_of("\r\n"));
  const std::string note = std::string(what) + ": " + std::string(reason);
  if (FitTooltip(note, kNoteUnits).size() == note.size()) return note;
  // The ellipsis takes one UTF-16 unit, so the text is cut to 119 to keep the total within 120.
  return FitTooltip(note, kNoteUnits - 1) + "\xE2\x80\xA6";  // U+2026, an ellipsis
}

std::string cleanUrl(std::string_view text) {
  if (text.find("://") != std::string_view::npos) return std::string(text);
  return "http://" + std::string(text);
}

std::optional<std::string> ApiAddress(std::string_view templateUrl, std::string_view built) {
  // "http://" alone is no address.
  if (built.empty()) return std::nullopt;
  std::string address = cleanUrl(built);
  // Tested after cleanUrl, so an address built without "://" passes as http. Any other scheme
  // passes only if the template has a scheme of its own; otherwise the fetched data would have
  // chosen it.
  if (!IsWebScheme(SchemeOf(address)) && SchemeOf(templateUrl).empty()) return std::nullopt;
  return EncodeAddress(address);
}

std::string SettingsAddress(std::string_view portString, std::int64_t hostId) {
  // The port string has to bring its leading colon, as nothing is put between it and the host.
  return "http://127.0.0.1" + std::string(portString) + "/?t=" + std::to_string(hostId);
}

std::string FolderForOpening(std::string_view path, char separator) {
  // The size test keeps a lone "/" from becoming empty. One separator goes at most: "/a//" becomes
  // "/a/".
  if (path.size() > 1 && path.back() == separator) path.remove_suffix(1);
  return std::string(path);
}

}  // namespace orvane::menulet
