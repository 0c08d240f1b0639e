#include "orvane/server/server.h"

#include <algorithm>
#include <variant>
#include <vector>

#include "http/connection_server.h"
#include "orvane/icopic/icopic.h"
#include "orvane/server/answers.h"
#include "orvane/server/assets.h"
#include "orvane/server/handlers.h"
#include "platform/platform.h"

namespace orvane::server {

namespace {

using Handler = void (*)(App&, const httplib::Request&, httplib::Response&);
// A handler that reads the body itself as it arrives, instead of finding it read whole.
using ReadingHandler = void (*)(App&, const httplib::Request&, httplib::Response&, const httplib::ContentReader&);

// A route that changes something is reached only with a sign that the request comes from our
// own page (see Admit); every POST does, and the GET routes that start or stop trays.
enum class Effect { Reads, Changes };
constexpr Effect kChanges = Effect::Changes;
// Callers from other machines reach a route only once signed in, except the sign-in itself.
enum class Callers { SignedIn, Anyone };

struct Route {
  const char* method;
  const char* path;  // ":name" matches one path segment
  std::variant<Handler, ReadingHandler> handler;
  Effect effect = Effect::Reads;
  Callers callers = Callers::SignedIn;
};

// Every route of the server, in matching order: the first that fits wins.
constexpr Route kRoutes[] = {
    {"GET", "/key", keyGet},
    {"GET", "/user", getUsername},
    {"GET", "/tray/key/:hid", trayKey},
    {"POST", "/folderpick", pickFile, kChanges},
    {"GET", "/api/example", apiExample},
    {"GET", "/icons/", iconsGet},
    {"GET", "/trays/", traysGet},
    {"GET", "/trays/start", traysStart, kChanges},
    {"GET", "/trays/stop", traysStop, kChanges},
    {"POST", "/trays/add", hostAdd, kChanges},
    {"GET", "/tray/:id", trayGet},
    {"GET", "/tray/status/:id", trayStatus},
    {"GET", "/tray/action/start/:id", trayActionStart, kChanges},
    {"GET", "/tray/action/stop/:id", trayActionStop, kChanges},
    {"POST", "/tray/edit", hostEdit, kChanges},
    {"POST", "/tray/delete", hostDelete, kChanges},
    {"GET", "/plugins", pluginsGet},
    {"GET", "/plugins/open", pluginsOpen, kChanges},
    {"GET", "/tray/plugin/:id", pluginGet},
    {"POST", "/tray/plugin/save", pluginSave, kChanges},
    {"POST", "/tray/entry/swap", entrySwap, kChanges},
    {"POST", "/tray/entry/delete", entryDelete, kChanges},
    {"POST", "/tray/entry/move", entryMove, kChanges},
    {"POST", "/tray/entry/add/openurl", entryAddUrl, kChanges},
    {"POST", "/tray/entry/add/openfolder", entryAddFodler, kChanges},
    {"POST", "/tray/entry/add/command", entryAddCmd, kChanges},
    {"POST", "/tray/entry/add/apiget/test", entryAddApiTest, kChanges},
    {"POST", "/tray/entry/add/apiget", entryAddApi, kChanges},
    {"POST", "/tray/entry/add/settings", entryAddSettings, kChanges},
    {"POST", "/tray/entry/add/separator", entryAddSeperator, kChanges},
    {"POST", "/tray/entry/add/submenu", entryAddSubmenu, kChanges},
    {"GET", "/settings", settingsGet},
    {"POST", "/settings/save", settingsSave, kChanges},
    {"GET", "/settings/autostart", autostartGet},
    {"POST", "/settings/autostart", autostartSave, kChanges},
    {"GET", "/licenses", licensesGet},
    {"GET", "/updates", updatesGet},
    {"POST", "/icons/add", iconsAdd, kChanges},
    {"POST", "/signin", signIn, kChanges, Callers::Anyone},
};

// An empty liveness key still reaches its handler, which answers "false".
bool mayBeEmpty(std::string_view parameter) { return parameter == "hid"; }

// "/tray/:id" becomes "/tray/([^/]+)".
std::string patternOf(std::string_view path) {
  constexpr auto npos = std::string_view::npos;
  std::string pattern;
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t colon = path.find(':', at);
    pattern += LiteralPattern(path.substr(at, colon == npos ? npos : colon - at));
    if (colon == npos) break;
    const std::size_t end = path.find('/', colon);
    const std::string_view name = path.substr(colon + 1, end == npos ? npos : end - colon - 1);
    pattern += mayBeEmpty(name) ? "([^/]*)" : "([^/]+)";
    at = end == npos ? path.size() : end;
  }
  return pattern;
}

// Whether `path` fits a route's path, as the pattern patternOf makes of it does; the
// checks in front of the routes ask this of every request, where regular expressions are slow.
bool fits(std::string_view routePath, std::string_view path) {
  constexpr auto npos = std::string_view::npos;
  while (!routePath.empty()) {
    const std::size_t colon = routePath.find(':');
    const std::string_view literal = routePath.substr(0, colon);
    if (!path.starts_with(literal)) return false;
    path.remove_prefix(literal.size());
    if (colon == npos) return path.empty();
    const std::size_t nameEnd = routePath.find('/', colon);
    const std::string_view name = routePath.substr(colon + 1, nameEnd == npos ? npos : nameEnd - colon - 1);
    const std::size_t segmentEnd = std::min(path.find('/'), path.size());
    if (segmentEnd == 0 && !mayBeEmpty(name)) return false;
    path.remove_prefix(segmentEnd);
    routePath.remove_prefix(nameEnd == npos ? routePath.size() : nameEnd);
  }
  return path.empty();
}

// A path that some route serves with another method.
bool servedWithOtherMethod(const std::string& path) {
  if (IsPagePath(path)) return true;
  for (const Route& route : kRoutes) {
    if (fits(route.path, path)) return true;
  }
  return false;
}

// One check of the caller per connection: a program of another user of this machine could
// otherwise run commands as ours, and its connections, kept open, would hold our workers.
class GuardedServer final : public http::ConnectionServer {
  bool ConnectionOpened(socket_t sock, const std::string& remoteAddress) override {
    // Callers from other machines reach us only while exposed; Admit decides on them.
    return !platform::IsLoopbackAddress(remoteAddress) || platform::PeerIsThisUser(static_cast<std::intptr_t>(sock));
  }
};

struct MessageOut {
  std::string Message;
  static constexpr auto fields() { return std::tuple{field("message", &MessageOut::Message)}; }
};

}  // namespace

RouteMarks MarksOf(const httplib::Request& req) {
  for (const Route& route : kRoutes) {
    if (req.method == route.method && fits(route.path, req.path)) {
      return {.changes = route.effect == Effect::Changes, .beforeSignIn = route.callers == Callers::Anyone};
    }
  }
  return {};
}

void keyGet(App& app, const httplib::Request&, httplib::Response& res) { AnswerText(res, app.instanceKey); }

void getUsername(App& app, const httplib::Request&, httplib::Response& res) { AnswerText(res, app.userName); }

std::unique_ptr<httplib::Server> newServer(App& app) {
  auto server = std::make_unique<GuardedServer>();
  // Enough workers that a restart waiting for a process, or a page holding connections open,
  // never delays a tray process's liveness request.
  server->new_task_queue = [] { return new http::GrowingPool(32); };
  server->set_keep_alive_timeout(2);
  // The library closes a connection after 5 requests; the page loads more than that at once,
  // and every new connection costs a handshake and a trip through the task queue.
  server->set_keep_alive_max_count(100);
  // Bodies are read whole into memory; the largest any route takes is an icon upload with its
  // form around it. Bodies sent in chunks bypass this; the upload route bounds its own.
  server->set_payload_max_length(icopic::kMaxBytes + 64 * 1024);
  // Headers and body go out in separate writes; without this each answer waits for a delayed ACK.
  server->set_tcp_nodelay(true);
  server->set_socket_options([](socket_t sock) { platform::SetListenerOptions(static_cast<std::intptr_t>(sock)); });

  server->set_pre_routing_handler([&app](const httplib::Request& req, httplib::Response& res) {
    if (Admit(app, req, res)) return httplib::Server::HandlerResponse::Unhandled;
    // The checks refuse before the body is read; left on a kept-alive connection, it would be
    // read as the next request, one without the headers that got this one refused.
    http::ConnectionServer::EndConnectionAfterAnswer();
    return httplib::Server::HandlerResponse::Handled;
  });

  for (std::size_t i = 0; i < std::size(kRoutes); ++i) {
    const Route& route = kRoutes[i];
    const std::string pattern = patternOf(route.path);
    // The framework tries the routes that read their own body before all others; no other
    // route fits their paths, so the table's order still holds.
    if (const auto* reading = std::get_if<ReadingHandler>(&route.handler)) {
      server->Post(pattern,
                   httplib::Server::HandlerWithContentReader(
                       [&app, h = *reading](const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& reader) { h(app, req, res, reader); }));
      continue;
    }
    auto handler = [&app, h = std::get<Handler>(route.handler)](const httplib::Request& req, httplib::Response& res) {
      h(app, req, res);
    };
    if (std::string_view(route.method) == "GET") {
      server->Get(pattern, handler);
    } else {
      server->Post(pattern, handler);
    }
  }
  RegisterAssets(*server);

  server->set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        if (res.status == 404 && servedWithOtherMethod(req.path)) res.status = 405;
        // Refusals of our own (400, 403, 413) keep their bodies; the framework's own answers
        // get {"message": status text}.
        if (res.body.empty() && (res.status == 404 || res.status == 405 || res.status == 500)) {
          AnswerJson(res, MessageOut{http::StatusText(res.status)}, res.status);
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      }));
  server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    AnswerJson(res, MessageOut{"Internal Server Error"}, 500);
  });
  return server;
}

ServeEnd Listener::Serve(std::unique_ptr<httplib::Server> server, std::int64_t port) {
  const bool exposed = exposed_;
  // The next server is built before the current one stops listening, so that only these few
  // calls lie between the two listeners.
  stopListening();
  std::thread previous = std::move(serving_);
  if (!server->bind_to_port(exposed ? "0.0.0.0" : "127.0.0.1", static_cast<int>(port))) {
    const ServeEnd end = platform::LastErrorIsAddressInUse() ? ServeEnd::AddressInUse : ServeEnd::OtherFailure;
    if (previous.joinable()) previous.join();
    return end;
  }
  {
    std::lock_guard lock(mutex_);
    current_ = server.get();
    currentExposed_ = exposed;
    ended_ = false;
    changed_.notify_all();
  }
  serving_ = std::thread([this, server = std::move(server)] {
    server->listen_after_bind();
    std::lock_guard lock(mutex_);
    if (current_ == server.get()) {
      current_ = nullptr;
      ended_ = true;
      changed_.notify_all();
    }
  });
  // A stopped server finishes its requests, and its kept-alive connections wait up to their
  // time-out, while the new one serves.
  if (previous.joinable()) previous.join();

  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ended_ || exposed_ != exposed; });
  if (!ended_) return ServeEnd::Relisten;
  lock.unlock();
  serving_.join();
  return ServeEnd::OtherFailure;
}

void Listener::stopListening() {
  std::unique_lock lock(mutex_);
  if (current_ == nullptr) return;
  // stop() does nothing before the accept loop has begun, and a server bound a moment ago may
  // not be there yet.
  while (current_ != nullptr && !current_->is_running()) {
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
  }
  // Requests in progress, the one that saved the settings among them, still get their answers.
  if (current_ != nullptr) current_->stop();
  current_ = nullptr;
}

void Listener::ExposureChanged() {
  std::unique_lock lock(mutex_);
  changed_.notify_all();
  // The saving request answers once the new address is bound, so that a caller may use it at
  // once. The old server joins its requests only after that, so this cannot wait on itself;
  // the time-out covers a bind that fails.
  changed_.wait_for(lock, std::chrono::seconds(2),
                    [&] { return ended_ || (current_ != nullptr && currentExposed_ == exposed_); });
}

}  // namespace orvane::server
