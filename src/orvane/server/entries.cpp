// Adding, changing, moving and deleting the menu entries of a tray host.
#include <algorithm>

#include "common/templates.h"
#include "orvane/server/answers.h"
#include "orvane/server/binding.h"
#include "orvane/server/entry_requests.h"
#include "orvane/server/handlers.h"

namespace orvane::server {

namespace {

struct SwapIn {
  std::int64_t Swap = 0;
  std::int64_t With = 0;
  std::int64_t TargetHost = 0;
  static constexpr auto fields() {
    return std::tuple{field("Swap", &SwapIn::Swap), field("With", &SwapIn::With),
                      field("TargetHost", &SwapIn::TargetHost)};
  }
};

struct DeleteIn {
  std::int64_t TargetHost = 0;
  std::int64_t ID = 0;
  static constexpr auto fields() {
    return std::tuple{field("TargetHost", &DeleteIn::TargetHost), field("ID", &DeleteIn::ID)};
  }
};

struct MoveIn {
  std::int64_t TargetHost = 0;
  std::int64_t ID = 0;
  OptionalInteger Parent;  // none: the top level
  static constexpr auto fields() {
    return std::tuple{field("TargetHost", &MoveIn::TargetHost), field("ID", &MoveIn::ID),
                      field("Parent", &MoveIn::Parent)};
  }
};

// The entry routes do not report a request that does not read: the members read before the
// failing one keep their values, the others their defaults.
template <class T>
T bindLeniently(const httplib::Request& req, T in) {
  (void)BindInto(req, in);
  return in;
}

// The checks of every add request; call them with the registry lock held.

// The host the request adds to, or the refusal.
Result<std::shared_ptr<Host>> targetHost(App& app, const AddIn& in) {
  auto host = app.cfg.Registry.GetHost(in.TargetHost);
  if (!host) return Error{"Target not found"};
  return host;
}

// The host, for a request whose entry must have a name.
Result<std::shared_ptr<Host>> targetHostOfNamedEntry(App& app, const AddIn& in) {
  auto host = targetHost(app, in);
  if (!host) return host;
  if (IsEmptyString(in.Name)) return Error{"empty name"};
  return host;
}

// Submenus stand at most this many one inside the other; a top-level submenu is the first.
constexpr int kMaxSubmenuDepth = 3;

// The end of the list `parent` names: a submenu's entries at any depth, or the top level when
// it names none; "invalid parent" when it names anything but a submenu of this menu.
Result<EntryPlace> endOfList(Response& tray, const OptionalInteger& parent) {
  if (!parent.given) return EntryPlace{&tray.Entries, tray.Entries.size(), 0};
  const auto place = parent.value ? FindEntryPlace(tray.Entries, *parent.value) : std::nullopt;
  auto* inner = place ? SubmenuEntries(place->entry()) : nullptr;
  if (inner == nullptr) return Error{"invalid parent"};
  return EntryPlace{inner, inner->size(), place->depth + 1};
}

// Whether `entry` may stand in a list held by `depth` submenus, with the submenus it holds.
bool fitsAt(int depth, const Entry& entry) { return depth + SubmenuLevels(entry) <= kMaxSubmenuDepth; }

// Whether `list` is the entries of `entry` or of a submenu anywhere inside it.
bool holdsList(const Entry& entry, const std::vector<Entry>* list) {
  const auto* held = SubmenuEntries(entry);
  if (held == nullptr) return false;
  return held == list || std::ranges::any_of(*held, [&](const Entry& e) { return holdsList(e, list); });
}

constexpr std::int64_t kNewEntry = -1;

// Where the request's entry goes: a new one (negative id) at the end of the list `parent`
// names, else the entry with that id in its place, at any depth.
struct Slot {
  EntryPlace place;
  bool isNew = false;
};

Result<Slot> slotOf(Host& host, std::int64_t id, const OptionalInteger& parent) {
  Response& tray = host.Description;
  if (id < 0) {
    auto end = endOfList(tray, parent);
    if (!end) return Error{end.error()};
    return Slot{*end, true};
  }
  const auto place = FindEntryPlace(tray.Entries, id);
  if (!place) return Error{"invalid id"};
  return Slot{*place, false};
}

// Whether storing an entry of another kind in the slot would drop the entries of a submenu.
bool dropsEntries(const Slot& slot) {
  if (slot.isNew) return false;
  const auto* held = SubmenuEntries(slot.place.entry());
  return held != nullptr && !held->empty();
}

// Marks the host for a restart and saves; a failed save puts back the host as it was before
// the change. Registry lock held.
Result<void> changed(App& app, Host& host, Host before) {
  host.RestartRequired = true;
  return SaveOrUndo(app, [&] { host = std::move(before); });
}

void leavePanel(Response& tray) {
  ForEachEntry(tray.Entries, [](Entry& entry) {
    if (auto* api = std::get_if<ApiGetData>(&entry.Data)) api->InPanel = false;
  });
}

// Stores the entry (a new one at the end of its list with the next id, a changed one in its
// place with its id), marks the host, saves and answers the stored entry. Registry lock held.
void putEntry(App& app, httplib::Response& res, Host& host, const Slot& slot, Entry entry) {
  Host before = host;
  // One API entry of a host gives the panel its text: taking the panel frees it everywhere
  // else, and a changed entry itself is replaced below.
  if (const auto* api = std::get_if<ApiGetData>(&entry.Data); api != nullptr && api->InPanel) {
    leavePanel(host.Description);
  }
  const Entry* stored;
  if (slot.isNew) {
    host.Description.AddEntry(std::move(entry), *slot.place.list);
    stored = &slot.place.list->back();
  } else {
    Entry& place = slot.place.entry();
    entry.ID = place.ID;
    place = std::move(entry);
    stored = &place;
  }
  if (auto saved = changed(app, host, std::move(before)); !saved) return AnswerJError(res, saved.error());
  AnswerRawJson(res, ToJson(*stored));
}

// openurl, openfolder and command: one text of data besides name and tooltip. An existing
// entry sent here becomes an entry of this route's kind with its id and place.
template <class In, class Data>
void addWithText(App& app, const httplib::Request& req, httplib::Response& res, In in, std::string In::*text,
                 std::string_view type, const char* emptyMessage) {
  in = bindLeniently(req, std::move(in));
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    auto host = targetHostOfNamedEntry(app, in);
    if (!host) return AnswerJError(res, host.error());
    if (IsEmptyString(in.*text)) return AnswerJError(res, emptyMessage);
    const auto slot = slotOf(**host, in.ID, in.Parent);
    if (!slot) return AnswerJError(res, slot.error());
    if (dropsEntries(*slot)) return AnswerJError(res, "submenu not empty");
    putEntry(app, res, **host, *slot,
             Entry{.Name = in.Name, .Type = std::string(type), .Tooltip = in.Tooltip, .Data = Data{in.*text}});
  }
}

}  // namespace

void entryAddUrl(App& app, const httplib::Request& req, httplib::Response& res) {
  addWithText<AddUrlIn, EntryOpenUrlData>(app, req, res, AddUrlIn{}, &AddUrlIn::Location, kind::kOpenUrl,
                                          "no url found");
}

void entryAddFodler(App& app, const httplib::Request& req, httplib::Response& res) {
  addWithText<AddFolderIn, EntryOpenFolderData>(app, req, res, AddFolderIn{}, &AddFolderIn::Location, kind::kOpenFolder,
                                                "empy location");
}

void entryAddCmd(App& app, const httplib::Request& req, httplib::Response& res) {
  AddCmdIn in;
  in.TargetHost = 0;
  addWithText<AddCmdIn, EntryCommandData>(app, req, res, std::move(in), &AddCmdIn::Command, kind::kCommand,
                                          "no command found");
}

void entryAddSettings(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto in = bindLeniently(req, AddIn{});
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    auto host = targetHostOfNamedEntry(app, in);
    if (!host) return AnswerJError(res, host.error());
    // A new settings entry stays at the top level: this route does not read Parent.
    const auto slot = slotOf(**host, in.ID, OptionalInteger{});
    if (!slot) return AnswerJError(res, slot.error());
    // An existing entry of any kind keeps its kind and data; a new one has no data.
    Entry entry = slot->isNew ? Entry{.Type = std::string(kind::kSettings)} : slot->place.entry();
    entry.Name = in.Name;
    entry.Tooltip = in.Tooltip;
    putEntry(app, res, **host, *slot, std::move(entry));
  }
}

void entryAddSeperator(App& app, const httplib::Request& req, httplib::Response& res) {
  AddIn defaults;
  defaults.ID = 0;
  defaults.TargetHost = 0;
  const auto in = bindLeniently(req, defaults);
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    auto host = targetHost(app, in);
    if (!host) return AnswerJError(res, host.error());
    // Always a new one, whatever the request's id and name.
    const auto slot = slotOf(**host, kNewEntry, in.Parent);
    if (!slot) return AnswerJError(res, slot.error());
    putEntry(app, res, **host, *slot, Entry{.Type = std::string(kind::kSeparator)});
  }
}

void entryAddApi(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto in = bindLeniently(req, AddApiIn{});
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    auto host = targetHostOfNamedEntry(app, in);
    if (!host) {
      // Here a missing target or name gets the general error answer, not a JError.
      res.status = 500;
      return;
    }
    const auto slot = slotOf(**host, in.ID, in.Parent);
    if (!slot) return AnswerJError(res, slot.error());
    if (dropsEntries(*slot)) return AnswerJError(res, "submenu not empty");
    auto source = ApiSourceOf(in);
    if (!source) return AnswerJError(res, source.error());
    if (source->RunsCommand()) {
      if (IsEmptyString(in.SourceCommand)) return AnswerJError(res, "source command empty");
    } else if (IsEmptyString(in.ApiURL)) {
      return AnswerJError(res, "API url empty");
    }
    if (in.DType.empty()) return AnswerJError(res, "no DType specified");
    ApiGetData data = std::move(*source);
    data.Interval = in.Interval;
    data.TemplateName = in.Name;
    data.TemplateCommand = in.Command;
    data.TemplateUrl = in.Location;
    data.TemplateTooltip = in.Tooltip;
    data.DType = in.DType;
    data.InPanel = in.InPanel;
    data.ShowErrors = in.ShowErrors;
    // The tray process shows these until its first fetch fills the templates in.
    putEntry(app, res, **host, *slot,
             Entry{.Name = ParseEmpty(in.Name),
                   .Type = std::string(kind::kApiGet),
                   .Tooltip = ParseEmpty(in.Tooltip),
                   .Data = std::move(data)});
  }
}

void entryAddSubmenu(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto in = bindLeniently(req, AddIn{});
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    auto host = targetHostOfNamedEntry(app, in);
    if (!host) return AnswerJError(res, host.error());
    const auto slot = slotOf(**host, in.ID, in.Parent);
    if (!slot) return AnswerJError(res, slot.error());
    // A changed submenu keeps what it holds; an entry of another kind becomes an empty one.
    EntrySubmenuData data;
    if (!slot->isNew) {
      if (const auto* held = SubmenuEntries(slot->place.entry())) data.Entries = *held;
    }
    Entry entry{.Name = in.Name, .Type = std::string(kind::kSubmenu), .Tooltip = in.Tooltip, .Data = std::move(data)};
    if (!fitsAt(slot->place.depth, entry)) return AnswerJError(res, "too deep");
    putEntry(app, res, **host, *slot, std::move(entry));
  }
}

void entryMove(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto in = bindLeniently(req, MoveIn{});
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    const auto host = app.cfg.Registry.GetHost(in.TargetHost);
    if (!host) return AnswerJError(res, "invalid target");
    Response& tray = host->Description;
    const auto from = FindEntryPlace(tray.Entries, in.ID);
    if (!from) return AnswerJError(res, "invalid id");
    const auto to = endOfList(tray, in.Parent);
    if (!to) return AnswerJError(res, to.error());
    // Into itself or anything it holds would cut it off the menu; the settings entry stays at
    // the top level.
    if (holdsList(from->entry(), to->list)) return AnswerJError(res, "invalid parent");
    if (from->entry().Type == kind::kSettings && to->depth > 0) return AnswerJError(res, "invalid parent");
    if (!fitsAt(to->depth, from->entry())) return AnswerJError(res, "too deep");
    Host before = *host;
    Entry moved = std::move(from->entry());
    from->list->erase(from->list->begin() + static_cast<std::ptrdiff_t>(from->index));
    // The erase may have shifted the submenu the entry goes into: find its list again.
    endOfList(tray, in.Parent)->list->push_back(std::move(moved));
    if (auto saved = changed(app, *host, std::move(before)); !saved) return AnswerJError(res, saved.error());
  }
  AnswerDone(res);
}

void entrySwap(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto in = bindLeniently(req, SwapIn{});
  if (in.Swap < 0 || in.With < 0 || in.Swap == in.With) return AnswerJError(res, "invalid inputs");
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    const auto host = app.cfg.Registry.GetHost(in.TargetHost);
    if (!host) return AnswerJError(res, "ivalid target");
    std::vector<Entry>& entries = host->Description.Entries;
    const auto a = FindEntryPlace(entries, in.Swap);
    const auto b = FindEntryPlace(entries, in.With);
    // Entries change places within one list only; moving between lists is the move route's.
    if (!a || !b || a->list != b->list) return AnswerJError(res, "out of bounds");
    Host before = *host;
    std::swap(a->entry(), b->entry());
    if (auto saved = changed(app, *host, std::move(before)); !saved) return AnswerJError(res, saved.error());
  }
  AnswerDone(res);
}

void entryDelete(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto in = bindLeniently(req, DeleteIn{});
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    const auto host = app.cfg.Registry.GetHost(in.TargetHost);
    if (!host) return AnswerJError(res, "invalid target");
    const auto place = FindEntryPlace(host->Description.Entries, in.ID);
    if (!place) return AnswerJError(res, "invalid target");
    Host before = *host;
    // A submenu goes with everything it holds; the counter keeps their ids from coming back.
    place->list->erase(place->list->begin() + static_cast<std::ptrdiff_t>(place->index));
    // A deletion does not mark the host for a restart.
    auto saved = SaveOrUndo(app, [&] { *host = std::move(before); });
    if (!saved) return AnswerJError(res, saved.error());
  }
  AnswerDone(res);
}

}  // namespace orvane::server
