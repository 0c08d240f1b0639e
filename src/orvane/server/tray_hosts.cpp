#include <charconv>
#include <optional>

#include "common/icons.h"
#include "orvane/server/answers.h"
#include "orvane/server/handlers.h"

namespace orvane::server {

namespace {

struct StatusOut {
  std::int64_t ID = 0;
  std::int64_t State = 0;
  RunHistory Runs;
  static constexpr auto fields() {
    return std::tuple{field("id", &StatusOut::ID), field("state", &StatusOut::State), inlined(&StatusOut::Runs)};
  }
};

// A host as the page reads it: the stored record, then how its tray process has fared.
struct HostOut {
  const Host* Stored = nullptr;
  const RunHistory* Runs = nullptr;
  explicit HostOut(const Host& host) : Stored(&host), Runs(&host.Runs) {}
  static constexpr auto fields() { return std::tuple{inlined(&HostOut::Stored), inlined(&HostOut::Runs)}; }
};

std::optional<std::int64_t> parseId(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+' && text.size() > 1 && text[1] != '-') ++first;
  std::int64_t id = 0;
  const auto [end, ec] = std::from_chars(first, last, id);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return id;
}

// The host named by the path's id, read under the registry lock; nullptr after answering 400.
std::shared_ptr<Host> hostOfPath(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto id = parseId(req.matches[1]);
  std::shared_ptr<Host> host = id ? app.cfg.Registry.GetHost(*id) : nullptr;
  if (!host) AnswerBadRequest(res);
  return host;
}

// Start for a stopped host, restart for a running one; a host in any other state is left
// alone. Called without the registry lock: a restart waits for the old process.
void startOrRestart(App& app, std::int64_t id) {
  std::int64_t current;
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    const auto host = app.cfg.Registry.GetHost(id);
    if (!host) return;
    current = host->State;
  }
  if (current == state::kRunning) {
    app.supervisor.Restart(id);
  } else if (current == state::kStopped) {
    app.supervisor.Start(id);
  }
}

// Every host's id, in the order of the list.
std::vector<std::int64_t> allHostIds(App& app) {
  std::lock_guard lock(app.cfg.RegistryMutex());
  std::vector<std::int64_t> ids;
  for (const auto& host : app.cfg.Registry.GetList()) ids.push_back(host->Description.ID);
  return ids;
}

// The id of the host named by the path, checked under the registry lock; nullopt after
// answering 400.
std::optional<std::int64_t> hostIdOfPath(App& app, const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(app.cfg.RegistryMutex());
  const auto host = hostOfPath(app, req, res);
  if (!host) return std::nullopt;
  return host->Description.ID;
}

}  // namespace

void trayKey(App& app, const httplib::Request& req, httplib::Response& res) {
  const std::string hid = req.matches[1];
  bool known = false;
  if (!hid.empty()) {
    std::lock_guard lock(app.cfg.RegistryMutex());
    for (const auto& [key, host] : app.cfg.Registry.items()) {
      if (host->Description.HID == hid) {
        known = true;
        break;
      }
    }
  }
  if (known) {
    AnswerRawJson(res, "true");
  } else {
    AnswerText(res, "false");
  }
}

void traysGet(App& app, const httplib::Request&, httplib::Response& res) {
  std::string json;
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    const auto list = app.cfg.Registry.GetList();
    std::vector<HostOut> hosts;
    hosts.reserve(list.size());
    for (const auto& host : list) hosts.emplace_back(*host);
    json = ToJson(hosts);
  }
  AnswerRawJson(res, std::move(json));
}

void traysStart(App& app, const httplib::Request&, httplib::Response& res) {
  for (const std::int64_t id : allHostIds(app)) startOrRestart(app, id);
  AnswerDone(res);
}

void traysStop(App& app, const httplib::Request&, httplib::Response& res) {
  for (const std::int64_t id : allHostIds(app)) app.supervisor.Stop(id);
  AnswerDone(res);
}

void trayGet(App& app, const httplib::Request& req, httplib::Response& res) {
  const bool announce = app.cfg.UpdateNotify && app.updates.HasNew();
  std::string json;
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    auto host = hostOfPath(app, req, res);
    if (!host) return;
    Icon& icon = host->Description.Icon;
    if (icon.IsDefault) {
      const std::string* b64 = icons::GetB64(icon.Defaultname);
      // Usually unchanged; copying the icon on every request would cost more than the rest.
      if (b64 == nullptr) {
        icon.B64.clear();
      } else if (icon.B64 != *b64) {
        icon.B64 = *b64;
      }
    }
    host->Description.HasNewVersion = announce;
    json = ToJson(HostOut(*host), icon.B64.size() + 4096);
  }
  AnswerRawJson(res, std::move(json));
}

void trayStatus(App& app, const httplib::Request& req, httplib::Response& res) {
  StatusOut out;
  {
    std::lock_guard lock(app.cfg.RegistryMutex());
    auto host = hostOfPath(app, req, res);
    if (!host) return;
    out = {.ID = *parseId(req.matches[1]), .State = host->State, .Runs = host->Runs};
  }
  AnswerJson(res, out);
}

void trayActionStart(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto id = hostIdOfPath(app, req, res);
  if (!id) return;
  startOrRestart(app, *id);
  AnswerDone(res);
}

void trayActionStop(App& app, const httplib::Request& req, httplib::Response& res) {
  const auto id = hostIdOfPath(app, req, res);
  if (!id) return;
  app.supervisor.Stop(*id);
  AnswerDone(res);
}

}  // namespace orvane::server
