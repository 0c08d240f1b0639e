#include "orvane/server/answers.h"
#include "orvane/server/binding.h"
#include "orvane/server/handlers.h"
#include "orvane/server/licenses.h"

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

constexpr std::int64_t kHighestPort = 65535;

}  // namespace

void settingsGet(App& app, const httplib::Request&, httplib::Response& res) {
  AnswerJson(res, settingsData{.Port = app.cfg.LocalPortGet(),
                               .AutoRestart = app.cfg.AutoRestart,
                               .NotifyUpdate = app.cfg.UpdateNotify,
                               .LocalPortExpose = app.cfg.LocalPortExpose});
}

void settingsSave(App& app, const httplib::Request& req, httplib::Response& res) {
  // Every save sets all four: what the request leaves out becomes 0 or false.
  auto in = Bind<settingsData>(req);
  if (!in) return AnswerJError(res, in.error());
  // A port below 1 would leave the next start unreachable, so it is refused too.
  if (in->Port < 1 || in->Port > kHighestPort) return AnswerJError(res, "invalid input");
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    app.cfg.SetLocalPort(in->Port);
    app.cfg.AutoRestart = in->AutoRestart;
    app.cfg.UpdateNotify = in->NotifyUpdate;
    app.cfg.LocalPortExpose = in->LocalPortExpose;
    (void)app.cfg.Save();  // the settings hold in memory; the next save writes them
  }
  app.listener.ExposureChanged();
  AnswerJson(res, *in);
}

void licensesGet(App&, const httplib::Request&, httplib::Response& res) { AnswerRawJson(res, std::string(LicenseList())); }

void updatesGet(App& app, const httplib::Request&, httplib::Response& res) { AnswerJson(res, app.updates.Data()); }

}  // namespace orvane::server
