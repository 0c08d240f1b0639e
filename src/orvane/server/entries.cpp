// Adding, changing, moving and deleting the menu entries of a tray host.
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

constexpr std::int64_t kNewEntry = -1;

// Where the request's entry goes: kNewEntry for a new one, else the position of the entry it
// changes; nullopt when its id names no entry of the host.
std::optional<std::int64_t> slotOf(const Host& host, std::int64_t id) {
  if (id < 0) return kNewEntry;
  const std::int64_t index = host.Description.FindEntryIndexWithID(id);
  if (index < 0) return std::nullopt;
  return index;
}

// Stores the entry (a new one at the end with the next id, a changed one in its place with
// its id), marks the host and saves. Gives the stored entry as JSON. Registry lock held.
std::string putEntry(App& app, Host& host, std::int64_t slot, Entry entry) {
  Response& tray = host.Description;
  const Entry* stored;
  if (slot == kNewEntry) {
    tray.AddEntry(std::move(entry));
    stored = &tray.Entries.back();
  } else {
    Entry& place = tray.Entries[static_cast<std::size_t>(slot)];
    entry.ID = place.ID;
    place = std::move(entry);
    stored = &place;
  }
  host.RestartRequired = true;
  (void)app.cfg.Save();  // the registry keeps the change; the next save writes it
  return ToJson(*stored);
}

void leavePanel(Response& tray) {
  for (Entry& entry : tray.Entries) {
    if (auto* api = std::get_if<ApiGetData>(&entry.Data)) api->InPanel = false;
  }
}

// openurl, openfolder and command: one text of data besides name and tooltip. An existing
// entry sent here becomes an entry of this route's kind with its id and place.
template <class In, class Data>
void addWithText(App& app, const httplib::Request& req, httplib::Response& res, In in, std::string In::*text,
                 std::string_view type, const char* emptyMessage) {
  in = bindLeniently(req, std::move(in));
  std::string json;
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    auto host = targetHostOfNamedEntry(app, in);
    if (!host) return AnswerJError(res, host.error());
    if (IsEmptyString(in.*text)) return AnswerJError(res, emptyMessage);
    const auto slot = slotOf(**host, in.ID);
    if (!slot) return AnswerJError(res, "invalid id");
    json = putEntry(app, **host, *slot,
                    Entry{.Name = in.Name, .Type = std::string(type), .Tooltip = in.Tooltip, .Data = Data{in.*text}});
  }
  AnswerRawJson(res, std::move(json));
}

}  // namespace

void entryAddUrl(App& app, const httplib::Request& req, httplib::Response& res) {
  addWithText<AddUrlIn, EntryOpenUrlData>(app, req, res, AddUrlIn{}, &AddUrlIn::Location, kind::kOpenUrl,
                                          "no url found");
}

void entryAddFodler(App& app, const httplib::Request& req, httplib::Response& res) {
  addWithText<AddFolderIn, EntryOpenFolderData>(app, req, res, AddFolderIn{}, &AddFolderIn::Location,
                                                kind::kOpenFolder, "empy location");
}

void entryAddCmd(App& app, const httplib::Request& req, httplib::Response& res) {
  AddCmdIn in;
  in.TargetHost = 0;
  addWithText<AddCmdIn, EntryCommandData>(app, req, res, std::move(in), &AddCmdIn::Command, kind::kCommand,
                                          "no command found");
}

void entryAddSettings(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto in = bindLeniently(req, AddIn{});
  std::string json;
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    auto host = targetHostOfNamedEntry(app, in);
    if (!host) return AnswerJError(res, host.error());
    const auto slot = slotOf(**host, in.ID);
    if (!slot) return AnswerJError(res, "invalid id");
    // An existing entry of any kind keeps its kind and data; a new one has no data.
    Entry entry = *slot == kNewEntry ? Entry{.Type = std::string(kind::kSettings)}
                                     : (*host)->Description.Entries[static_cast<std::size_t>(*slot)];
    entry.Name = in.Name;
    entry.Tooltip = in.Tooltip;
    json = putEntry(app, **host, *slot, std::move(entry));
  }
  AnswerRawJson(res, std::move(json));
}

void entryAddSeperator(App& app, const httplib::Request& req, httplib::Response& res) {
  AddIn defaults;
  defaults.ID = 0;
  defaults.TargetHost = 0;
  const auto in = bindLeniently(req, defaults);
  std::string json;
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    auto host = targetHost(app, in);
    if (!host) return AnswerJError(res, host.error());
    // Always a new one, whatever the request's id and name.
    json = putEntry(app, **host, kNewEntry, Entry{.Type = std::string(kind::kSeparator)});
  }
  AnswerRawJson(res, std::move(json));
}

void entryAddApi(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto in = bindLeniently(req, AddApiIn{});
  std::string json;
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    auto host = targetHostOfNamedEntry(app, in);
    if (!host) {
      // Here a missing target or name gets the general error answer, not a JError.
      res.status = 500;
      return;
    }
    const auto slot = slotOf(**host, in.ID);
    if (!slot) return AnswerJError(res, "invalid id");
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
    // One API entry of a host gives the panel its text: taking the panel frees it everywhere
    // else, and the changed entry itself is replaced below.
    if (in.InPanel) leavePanel((*host)->Description);
    // The tray process shows these until its first fetch fills the templates in.
    json = putEntry(app, **host, *slot,
                    Entry{.Name = ParseEmpty(in.Name),
                          .Type = std::string(kind::kApiGet),
                          .Tooltip = ParseEmpty(in.Tooltip),
                          .Data = std::move(data)});
  }
  AnswerRawJson(res, std::move(json));
}

void entrySwap(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto in = bindLeniently(req, SwapIn{});
  if (in.Swap < 0 || in.With < 0 || in.Swap == in.With) return AnswerJError(res, "invalid inputs");
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    const auto host = app.cfg.Registry.GetHost(in.TargetHost);
    if (!host) return AnswerJError(res, "ivalid target");
    std::vector<Entry>& entries = host->Description.Entries;
    const std::int64_t a = host->Description.FindEntryIndexWithID(in.Swap);
    const std::int64_t b = host->Description.FindEntryIndexWithID(in.With);
    if (a < 0 || b < 0) return AnswerJError(res, "out of bounds");
    std::swap(entries[static_cast<std::size_t>(a)], entries[static_cast<std::size_t>(b)]);
    host->RestartRequired = true;
    (void)app.cfg.Save();
  }
  AnswerDone(res);
}

void entryDelete(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto in = bindLeniently(req, DeleteIn{});
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    const auto host = app.cfg.Registry.GetHost(in.TargetHost);
    if (!host) return AnswerJError(res, "invalid target");
    std::vector<Entry>& entries = host->Description.Entries;
    const std::int64_t index = host->Description.FindEntryIndexWithID(in.ID);
    if (index < 0) return AnswerJError(res, "invalid target");
    entries.erase(entries.begin() + index);
    // A deletion does not mark the host for a restart.
    (void)app.cfg.Save();
  }
  AnswerDone(res);
}

}  // namespace orvane::server
