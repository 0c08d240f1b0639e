// Adding, changing and removing tray hosts.
#include "common/icons.h"
#include "orvane/icopic/icopic.h"
#include "orvane/server/answers.h"
#include "orvane/server/binding.h"
#include "orvane/server/handlers.h"

namespace orvane::server {

namespace {

inline constexpr std::string_view kCustomIcon = "custom";

// Form fields carry the member names and a JSON body names of its own; where the two differ
// beyond letter case, the record lists both, so either form reads.
struct HostAddIn {
  std::string Name;
  std::string Tooltip;
  bool ShowName = false;
  bool AutoStart = false;
  bool IconText = false;
  std::string Icontype;  // "custom" for an upload, anything else for a built-in icon
  std::int64_t IconID = 0;
  std::string IconDefault;

  static constexpr auto fields() {
    return std::tuple{field("Name", &HostAddIn::Name),
                      field("Tooltip", &HostAddIn::Tooltip),
                      field("ShowName", &HostAddIn::ShowName),
                      field("show_name", &HostAddIn::ShowName),
                      field("AutoStart", &HostAddIn::AutoStart),
                      field("auto_start", &HostAddIn::AutoStart),
                      field("IconText", &HostAddIn::IconText),
                      field("icon_text", &HostAddIn::IconText),
                      field("Icontype", &HostAddIn::Icontype),
                      field("icon", &HostAddIn::Icontype),
                      field("IconID", &HostAddIn::IconID),
                      field("IconDefault", &HostAddIn::IconDefault),
                      field("icondef", &HostAddIn::IconDefault)};
  }
};

struct HostEditIn : HostAddIn {
  std::int64_t TargetID = 0;
  static constexpr auto fields() {
    return std::tuple_cat(HostAddIn::fields(), std::tuple{field("TargetID", &HostEditIn::TargetID),
                                                           field("targethost", &HostEditIn::TargetID)});
  }
};

struct hostDeleteIn {
  std::int64_t Target = -1;  // a request without it counts as negative
  static constexpr auto fields() { return std::tuple{field("Target", &hostDeleteIn::Target)}; }
};

// The icon a request asks for: an upload by its id, or a built-in icon by its name.
Result<Icon> chooseIcon(const HostAddIn& in) {
  if (in.Icontype == kCustomIcon) {
    auto b64 = icopic::Uploads().B64Of(in.IconID);
    if (!b64) return Error{"please check your icon settings"};
    return Icon{.IsDefault = false, .Defaultname = "", .B64 = std::move(*b64)};
  }
  const std::string* b64 = icons::GetB64(in.IconDefault);
  if (b64 == nullptr) return Error{"invalid default icon value"};
  return Icon{.IsDefault = true, .Defaultname = in.IconDefault, .B64 = *b64};
}

// The member is left out for what the host does without it, so that a stored record stays as it
// was: off for a host of the user's own; for a plugin host, on while its text fits.
std::optional<bool> iconTextChoice(bool on, bool pluginHost) {
  if (on == pluginHost) return std::nullopt;
  return on;
}

// What the page gets back: the tray description without the server's own members.
std::string descriptionOf(const Host& host) {
  return ToJson(host.Description, host.Description.Icon.B64.size() + 4096);
}

}  // namespace

void hostAdd(App& app, const httplib::Request& req, httplib::Response& res) {
  auto in = Bind<HostAddIn>(req);
  if (!in) return AnswerJError(res, "failed to bind data");
  auto icon = chooseIcon(*in);
  if (!icon) return AnswerJError(res, icon.error());

  Host host;
  host.Description.Icon = std::move(*icon);
  host.Description.Name = in->Name;
  host.Description.Tooltip = in->Tooltip;
  host.Description.ShowName = in->ShowName;
  host.Description.IconText = iconTextChoice(in->IconText, false);
  host.AutoStart = in->AutoStart;
  // Its one entry keeps id 0; the entry counter is not drawn on.
  host.Description.Entries.push_back(Entry{.Name = "Settings",
                               .Type = std::string(kind::kSettings),
                               .Tooltip = "",
                               .Data = EntryOpenSettingsData{},
                               .ID = 0});
  if (!host.AutoStart) host.RestartRequired = true;

  std::shared_ptr<Host> stored;
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    host.Description.ID = app.cfg.NewID();
    stored = app.cfg.Registry.Update(host);
    auto saved = SaveOrUndo(app, [&] { app.cfg.Registry.Delete(host.Description.ID); });
    if (!saved) return AnswerJError(res, saved.error());
  }
  // The supervisor takes the registry lock itself.
  if (in->AutoStart) app.supervisor.Start(host.Description.ID);

  std::string json;
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    json = descriptionOf(*stored);
  }
  AnswerRawJson(res, std::move(json));
}

void hostEdit(App& app, const httplib::Request& req, httplib::Response& res) {
  auto in = Bind<HostEditIn>(req);
  if (!in) return AnswerJError(res, "failed to bind data");
  // The page cannot name an icon uploaded in an earlier session, so "custom" without an upload
  // keeps the host's own uploaded icon.
  const bool keepIcon = in->Icontype == kCustomIcon && in->IconID == 0;
  std::optional<Icon> icon;
  if (!keepIcon) {
    auto chosen = chooseIcon(*in);
    if (!chosen) return AnswerJError(res, chosen.error());
    icon = std::move(*chosen);
  }

  std::string json;
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    const auto current = app.cfg.Registry.GetHost(in->TargetID);
    if (!current) return AnswerJError(res, "invalid host target");
    if (keepIcon && current->Description.Icon.IsDefault) return AnswerJError(res, "please check your icon settings");
    Host changed = *current;  // entries, id, state and liveness key stay
    changed.Description.Name = in->Name;
    changed.Description.Tooltip = in->Tooltip;
    changed.Description.ShowName = in->ShowName;
    changed.Description.IconText = iconTextChoice(in->IconText, !current->Description.Plugin.empty());
    changed.AutoStart = in->AutoStart;
    if (icon) changed.Description.Icon = std::move(*icon);
    changed.RestartRequired = true;
    const auto stored = app.cfg.Registry.Update(changed);
    auto saved = SaveOrUndo(app, [&] { app.cfg.Registry.Update(*current); });
    if (!saved) return AnswerJError(res, saved.error());
    json = descriptionOf(*stored);
  }
  AnswerRawJson(res, std::move(json));
}

void hostDelete(App& app, const httplib::Request& req, httplib::Response& res) {
  hostDeleteIn in;
  if (auto bound = BindInto(req, in); !bound) return AnswerJError(res, bound.error());
  if (in.Target < 0) return AnswerJError(res, "invalid target");

  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    const auto host = app.cfg.Registry.GetHost(in.Target);
    if (!host) return AnswerJError(res, "no such target host");
    app.cfg.Registry.Delete(in.Target);
    auto saved = SaveOrUndo(app, [&] { app.cfg.Registry.Update(*host); });
    if (!saved) return AnswerJError(res, saved.error());
  }
  // Out of the registry, the host can begin no new run; this ends the one it has.
  app.supervisor.Forget(in.Target);
  AnswerDone(res);
}

}  // namespace orvane::server
