#include "common/model.h"

namespace orvane {

void writeJsonValue(JsonWriter& w, const EntryData& data) {
  std::visit(
      [&](const auto& d) {
        if constexpr (std::is_same_v<std::decay_t<decltype(d)>, std::monostate>) {
          w.null();
        } else {
          WriteJson(w, d);
        }
      },
      data);
}

void readJsonValue(const nlohmann::json& j, EntryData& data) {
  if (j.is_null()) {
    data = std::monostate{};
  } else {
    data = j;
  }
}

std::pair<std::string, std::vector<std::string>> EntryCommandData::Split() const {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = Command.find(' ', start);
    if (space == std::string::npos) {
      pieces.emplace_back(Command.substr(start));
      break;
    }
    pieces.emplace_back(Command.substr(start, space - start));
    start = space + 1;
  }
  std::string program = std::move(pieces.front());
  pieces.erase(pieces.begin());
  return {std::move(program), std::move(pieces)};
}

void Response::AddEntry(Entry entry) {
  if (count < 10) count = 10;
  ++count;
  entry.ID = count;
  Entries.push_back(std::move(entry));
}

std::int64_t Response::FindEntryIndexWithID(std::int64_t id) const {
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    if (Entries[i].ID == id) return static_cast<std::int64_t>(i);
  }
  return -1;
}

}  // namespace orvane
