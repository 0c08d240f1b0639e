#include "orvane/server/server.h"

#include <regex>
#include <variant>
#include <vector>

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

struct Route {
  const char* method;
  const char* path;  // ":name" matches one path segment
  std::variant<Handler, ReadingHandler> handler;
};

// Every route of the server, in matching order: the first that fits wins.
constexpr Route kRoutes[] = {
    {"GET", "/key", keyGet},
    {"GET", "/user", getUsername},
    {"GET", "/tray/key/:hid", trayKey},
    {"POST", "/folderpick", pickFile},
    {"GET", "/api/example", apiExample},
    {"GET", "/icons/", iconsGet},
    {"GET", "/trays/", traysGet},
    {"GET", "/trays/start", traysStart},
    {"GET", "/trays/stop", traysStop},
    {"POST", "/trays/add", hostAdd},
    {"GET", "/tray/:id", trayGet},
    {"GET", "/tray/status/:id", trayStatus},
    {"GET", "/tray/action/start/:id", trayActionStart},
    {"GET", "/tray/action/stop/:id", trayActionStop},
    {"POST", "/tray/edit", hostEdit},
    {"POST", "/tray/delete", hostDelete},
    {"POST", "/tray/entry/swap", entrySwap},
    {"POST", "/tray/entry/delete", entryDelete},
    {"POST", "/tray/entry/add/openurl", entryAddUrl},
    {"POST", "/tray/entry/add/openfolder", entryAddFodler},
    {"POST", "/tray/entry/add/command", entryAddCmd},
    {"POST", "/tray/entry/add/apiget/test", entryAddApiTest},
    {"POST", "/tray/entry/add/apiget", entryAddApi},
    {"POST", "/tray/entry/add/settings", entryAddSettings},
    {"POST", "/tray/entry/add/separator", entryAddSeperator},
    {"GET", "/settings", settingsGet},
    {"POST", "/settings/save", settingsSave},
    {"GET", "/licenses", licensesGet},
    {"GET", "/updates", updatesGet},
    {"POST", "/icons/add", iconsAdd},
};

// "/tray/:id" becomes "/tray/([^/]+)"; an empty liveness key still reaches its handler,
// which answers "false".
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
    pattern += name == "hid" ? "([^/]*)" : "([^/]+)";
    at = end == npos ? path.size() : end;
  }
  return pattern;
}

const std::vector<std::regex>& routePatterns() {
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::regex> all;
    for (const Route& route : kRoutes) all.emplace_back(patternOf(route.path));
    return all;
  }();
  return patterns;
}

// A path that some route serves with another method.
bool servedWithOtherMethod(const std::string& path) {
  if (IsPagePath(path)) return true;
  for (const auto& pattern : routePatterns()) {
    if (std::regex_match(path, pattern)) return true;
  }
  return false;
}

// Set when the checks in front of the routes refuse a request. They refuse before its body is
// read, and that body, left on a kept-alive connection, would be read as the next request:
// one without the headers that got the first refused. So a refusal ends its connection.
thread_local bool refusedOnThisThread = false;

// Set for a connection from a program of another user of this machine, who could otherwise run
// commands as ours. Its first request is answered 403 and the connection ends.
thread_local bool otherUsersCaller = false;

// The library's connection loop, with one check of the caller per connection, ending the
// connection after a refused request.
class GuardedServer final : public httplib::Server {
  bool process_and_close_socket(socket_t sock) override {
    // Callers from other machines reach us only while exposed; Admit decides on them.
    std::string address;
    int port = 0;
    httplib::detail::get_remote_ip_and_port(sock, address, port);
    otherUsersCaller =
        platform::IsLoopbackAddress(address) && !platform::PeerIsThisUser(static_cast<std::intptr_t>(sock));
    const bool served = httplib::detail::process_server_socket(
        svr_sock_, sock, keep_alive_max_count_, keep_alive_timeout_sec_, read_timeout_sec_, read_timeout_usec_,
        write_timeout_sec_, write_timeout_usec_,
        [this](httplib::Stream& stream, bool closeConnection, bool& connectionClosed) {
          refusedOnThisThread = false;
          const bool answered = process_request(stream, closeConnection, connectionClosed, nullptr);
          if (refusedOnThisThread) connectionClosed = true;
          return answered;
        });
    httplib::detail::shutdown_socket(sock);
    httplib::detail::close_socket(sock);
    return served;
  }
};

struct MessageOut {
  std::string Message;
  static constexpr auto fields() { return std::tuple{field("message", &MessageOut::Message)}; }
};

}  // namespace

void keyGet(App& app, const httplib::Request&, httplib::Response& res) { AnswerText(res, app.instanceKey); }

void getUsername(App& app, const httplib::Request&, httplib::Response& res) { AnswerText(res, app.userName); }

std::unique_ptr<httplib::Server> newServer(App& app) {
  auto server = std::make_unique<GuardedServer>();
  // Enough workers that a restart waiting for a process, or a page holding connections open,
  // never delays a tray process's liveness request.
  server->new_task_queue = [] { return new httplib::ThreadPool(32); };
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
    if (otherUsersCaller) {
      res.status = 403;
      res.set_content("", kTextType);
    } else if (Admit(app, req, res)) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    refusedOnThisThread = true;
    return httplib::Server::HandlerResponse::Handled;
  });

  for (std::size_t i = 0; i < std::size(kRoutes); ++i) {
    const Route& route = kRoutes[i];
    const std::string pattern = patternOf(route.path);
    // The framework tries the routes that read their own body before all others; no other
    // route fits their paths, so the table's order still holds.
    if (const auto* reading = std::get_if<ReadingHandler>(&route.handler)) {
      server->Post(pattern, httplib::Server::HandlerWithContentReader(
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

  server->set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request& req, httplib::Response& res) {
        if (res.status == 404 && servedWithOtherMethod(req.path)) res.status = 405;
        // Refusals of our own (400, 403, 413) keep their bodies; the framework's own answers
        // get {"message": status text}.
        if (res.body.empty() && (res.status == 404 || res.status == 405 || res.status == 500)) {
          AnswerJson(res, MessageOut{httplib::detail::status_message(res.status)}, res.status);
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
    ended_ = false;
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
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

}  // namespace orvane::server
