#include "menulet/menu.h"

#include "base/web_address.h"

namespace orvane::menulet {

namespace {

// Entry data as read from the wire is generic; a description built in memory may hold the record.
template <class Record>
Result<Record> decode(const EntryData& data) {
  if (std::holds_alternative<std::monostate>(data)) return Record{};
  if (const auto* record = std::get_if<Record>(&data)) return *record;
  if (const auto* generic = std::get_if<nlohmann::json>(&data)) return DecodeData<Record>(*generic);
  return Error{"data of another kind"};
}

Result<ApiGetData> decodeApi(const EntryData& data) {
  if (const auto* record = std::get_if<ApiGetData>(&data)) return *record;
  if (const auto* generic = std::get_if<nlohmann::json>(&data)) return ApiGetDataFromMap(*generic);
  return Error{"no API data"};
}

PlannedLine line(const Entry& entry, LineAction action) {
  return PlannedLine{.title = entry.Name, .action = std::move(action)};
}

}  // namespace

Result<std::optional<PlannedLine>> PlanEntry(const Entry& entry) {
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
  return Planned{};
}

std::vector<PlannedLine> PlanMenu(const Response& description) {
  std::vector<PlannedLine> lines;
  if (description.HasNewVersion) {
    lines.push_back(PlannedLine{.title = "New update", .action = OpenSettings{}});
  }
  for (const auto& entry : description.Entries) {
    auto planned = PlanEntry(entry);
    if (planned && *planned) lines.push_back(std::move(**planned));
  }
  return lines;
}

std::string cleanUrl(std::string_view text) {
  if (text.find("://") != std::string_view::npos) return std::string(text);
  return "http://" + std::string(text);
}

std::optional<std::string> ApiAddress(std::string_view templateUrl, std::string_view built) {
  // "http://" alone is no address.
  if (built.empty()) return std::nullopt;
  std::string address = cleanUrl(built);
  if (!IsWebScheme(SchemeOf(address)) && SchemeOf(templateUrl).empty()) return std::nullopt;
  return EncodeAddress(address);
}

std::string SettingsAddress(std::string_view portString, std::int64_t hostId) {
  return "http://127.0.0.1" + std::string(portString) + "/?t=" + std::to_string(hostId);
}

std::string FolderForOpening(std::string_view path, char separator) {
  if (path.size() > 1 && path.back() == separator) path.remove_suffix(1);
  return std::string(path);
}

}  // namespace orvane::menulet
