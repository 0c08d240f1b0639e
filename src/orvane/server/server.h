#pragma once
// The settings server: one HTTP server object per listening attempt, with the route table.

#include <httplib.h>

#include <memory>
#include <string>

#include "orvane/config/cfg.h"
#include "orvane/server/sign_in.h"
#include "orvane/supervision/supervisor.h"
#include "orvane/updates.h"

namespace orvane::server {

// What the handlers share for the life of the process.
struct App {
  Base& cfg;
  Supervisor& supervisor;
  Updates& updates;
  std::string instanceKey;
  std::string userName;
  SignIns signIns{};
};

std::unique_ptr<httplib::Server> newServer(App& app);

enum class ServeEnd { AddressInUse, OtherFailure };

// Listens on every IPv4 interface at `port` and serves until the server stops.
ServeEnd Serve(httplib::Server& server, std::int64_t port);

// The checks in front of every route: the caller's address while the server is not exposed,
// cross-site requests, changes without a sign of our own page, then callers from other machines
// that have not signed in. True when the request may go on; otherwise `res` holds the answer.
bool Admit(const App& app, const httplib::Request& req, httplib::Response& res);

// How the route table marks the route a request reaches; one that reaches none changes nothing
// and needs a sign-in.
struct RouteMarks {
  bool changes = false;
  bool beforeSignIn = false;
};
RouteMarks MarksOf(const httplib::Request& req);

}  // namespace orvane::server
