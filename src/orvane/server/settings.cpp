#include <mutex>

#include "orvane/server/answers.h"
#include "orvane/server/binding.h"
#include "orvane/server/handlers.h"
#include "orvane/server/licenses.h"
#include "platform/platform.h"

namespace orvane::server {

namespace {

struct settingsData {
  std::int64_t Port = 0;
  bool AutoRestart = false;
  bool NotifyUpdate = false;
  bool LocalPortExpose = false;

  static constexpr auto fields() {
    return std::tuple{field("Port", &settingsData::Port), field("AutoRestart", &settingsData::AutoRestart),
                      field("NotifyUpdate", &settingsData::NotifyUpdate),
                      field("LocalPortExpose", &settingsData::LocalPortExpose)};
  }
};

// The password comes in, never goes out: answers say only whether one is set.
struct settingsIn {
  settingsData Settings;
  std::string Password;  // empty: keep the stored one
  static constexpr auto fields() {
    return std::tuple{inlined(&settingsIn::Settings), field("Password", &settingsIn::Password)};
  }
};

struct settingsOut {
  settingsData Settings;
  bool PasswordSet = false;
  static constexpr auto fields() {
    return std::tuple{inlined(&settingsOut::Settings), field("PasswordSet", &settingsOut::PasswordSet)};
  }
};

constexpr std::int64_t kHighestPort = 65535;

// Start at log-in lives in the system, not in settings.json: the user can change it there too.
struct autostartIn {
  std::string Enabled;  // "true" or "false", nothing else
  static constexpr auto fields() { return std::tuple{field("Enabled", &autostartIn::Enabled)}; }
};

struct autostartOut {
  bool Enabled = false;
  static constexpr auto fields() { return std::tuple{field("enabled", &autostartOut::Enabled)}; }
};

// Two changes at once would write the same temporary file.
std::mutex autostartMutex;

settingsData storedSettings(Base& cfg) {
  return {.Port = cfg.LocalPortGet(),
          .AutoRestart = cfg.AutoRestart,
          .NotifyUpdate = cfg.UpdateNotify,
          .LocalPortExpose = cfg.LocalPortExpose};
}

void store(Base& cfg, const settingsData& settings) {
  cfg.SetLocalPort(settings.Port);
  cfg.AutoRestart = settings.AutoRestart;
  cfg.UpdateNotify = settings.NotifyUpdate;
  cfg.LocalPortExpose = settings.LocalPortExpose;
}

void answerAutostart(httplib::Response& res) {
  auto enabled = platform::StartsAtLogin();
  if (!enabled) return AnswerJError(res, enabled.error());
  AnswerJson(res, autostartOut{.Enabled = *enabled});
}

}  // namespace

void settingsGet(App& app, const httplib::Request&, httplib::Response& res) {
  AnswerJson(res,
             settingsOut{.Settings = storedSettings(app.cfg), .PasswordSet = !app.cfg.ExposePasswordHash().empty()});
}

void settingsSave(App& app, const httplib::Request& req, httplib::Response& res) {
  // Every save sets all four: what the request leaves out becomes 0 or false.
  auto in = Bind<settingsIn>(req);
  if (!in) return AnswerJError(res, in.error());
  const settingsData& settings = in->Settings;
  // A port below 1 would leave the next start unreachable, so it is refused too.
  if (settings.Port < 1 || settings.Port > kHighestPort) return AnswerJError(res, "invalid input");
  std::string hash;
  if (!in->Password.empty()) {
    // Slow by design, so made before the lock is taken.
    auto made = platform::HashPassword(in->Password);
    if (!made) return AnswerJError(res, made.error());
    hash = std::move(*made);
  }
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    // Exposed without a password, every machine on the network could run programs as the user.
    if (settings.LocalPortExpose && hash.empty() && app.cfg.ExposePasswordHash().empty()) {
      return AnswerJError(res, "set a password before exposing the page");
    }
    const settingsData before = storedSettings(app.cfg);
    const std::string hashBefore = app.cfg.ExposePasswordHash();
    if (!hash.empty()) app.cfg.SetExposePasswordHash(hash);
    store(app.cfg, settings);
    auto saved = SaveOrUndo(app, [&] {
      store(app.cfg, before);
      app.cfg.SetExposePasswordHash(hashBefore);
    });
    // Also after a failed save: someone may have signed in with the new password meanwhile.
    if (!hash.empty()) app.signIns.EndAll();
    if (!saved) return AnswerJError(res, saved.error());
  }
  app.listener.ExposureChanged();
  AnswerJson(res, settingsOut{.Settings = settings, .PasswordSet = !app.cfg.ExposePasswordHash().empty()});
}

void autostartGet(App&, const httplib::Request&, httplib::Response& res) { answerAutostart(res); }

void autostartSave(App&, const httplib::Request& req, httplib::Response& res) {
  auto in = Bind<autostartIn>(req);
  if (!in) return AnswerJError(res, in.error());
  if (in->Enabled != "true" && in->Enabled != "false") {
    return AnswerJError(res, "Enabled: parsing \"" + in->Enabled + "\": invalid syntax");
  }
  {
    std::lock_guard lock(autostartMutex);
    if (auto set = platform::SetStartAtLogin(in->Enabled == "true"); !set) return AnswerJError(res, set.error());
  }
  // What the system now holds, as GET answers it.
  answerAutostart(res);
}

void licensesGet(App&, const httplib::Request&, httplib::Response& res) { AnswerRawJson(res, std::string(LicenseList())); }

void updatesGet(App& app, const httplib::Request&, httplib::Response& res) { AnswerJson(res, app.updates.Data()); }

}  // namespace orvane::server
