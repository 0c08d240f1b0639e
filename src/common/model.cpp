/*
 * Turns an entry's data to and from JSON, hands out entry ids, and walks the tree that submenus
 * form. The search, the depth count and the visits all ask SubmenuEntries whether an entry holds
 * others, so they agree on the tree's shape. They recurse without a depth limit of their own.
 */
#include "common/model.h"

#include <algorithm>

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
    // The kind tag stands outside `j`, so the value stays generic here.
    data = j;
  }
}

ProgramAndArguments EntryCommandData::Split() const {
  std::vector<std::string> pieces(1);
  CutAtSpaces(Command, pieces);
  return FromPieces(std::move(pieces));
}

void Response::AddEntry(Entry entry) { AddEntry(std::move(entry), Entries); }

void Response::AddEntry(Entry entry, std::vector<Entry>& list) {
  // A fresh count of 0 becomes 10, so the first id is 11. As count is not stored, it must be
  // raised to the highest id in use after reading, or ids repeat.
  if (count < 10) count = 10;
  ++count;
  entry.ID = count;
  list.push_back(std::move(entry));
}

namespace {

std::optional<EntryPlace> findPlace(std::vector<Entry>& entries, std::int64_t id, int depth) {
  // This whole list goes before any submenu; after that, a deep match in an earlier submenu beats
  // a shallower one in a later submenu.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].ID == id) return EntryPlace{&entries, i, depth};
  }
  for (auto& entry : entries) {
    if (auto* inner = SubmenuEntries(entry)) {
      if (auto place = findPlace(*inner, id, depth + 1)) return place;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<EntryPlace> FindEntryPlace(std::vector<Entry>& entries, std::int64_t id) {
  return findPlace(entries, id, 0);
}

const std::vector<Entry>* SubmenuEntries(const Entry& entry) {
  const auto* data = std::get_if<EntrySubmenuData>(&entry.Data);
  // Both must agree: a submenu whose data is still generic JSON yields nullptr.
  return data != nullptr && entry.Type == kind::kSubmenu ? &data->Entries : nullptr;
}

std::vector<Entry>* SubmenuEntries(Entry& entry) {
  return const_cast<std::vector<Entry>*>(SubmenuEntries(std::as_const(entry)));
}

int SubmenuLevels(const Entry& entry) {
  const auto* inner = SubmenuEntries(entry);
  if (inner == nullptr) return 0;
  int deepest = 0;
  for (const auto& held : *inner) deepest = std::max(deepest, SubmenuLevels(held));
  // A submenu holding a submenu of plain entries: 0, then 1, then 2.
  return 1 + deepest;
}

namespace {

// Both constnesses of ForEachEntry.
template <class Entries, class Visit>
void forEachEntry(Entries& entries, const Visit& visit) {
  for (auto& entry : entries) {
    // Runs before the descent, so a visit that converts Data decides whether its entries are
    // walked; it must not resize the list being walked.
    visit(entry);
    if (auto* inner = SubmenuEntries(entry)) forEachEntry(*inner, visit);
  }
}

}  // namespace

void ForEachEntry(const std::vector<Entry>& entries, const std::function<void(const Entry&)>& visit) {
  forEachEntry(entries, visit);
}

void ForEachEntry(std::vector<Entry>& entries, const std::function<void(Entry&)>& visit) {
  forEachEntry(entries, visit);
}

}  // namespace orvane
