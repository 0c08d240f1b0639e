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

ProgramAndArguments EntryCommandData::Split() const {
  std::vector<std::string> pieces(1);
  CutAtSpaces(Command, pieces);
  return FromPieces(std::move(pieces));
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
