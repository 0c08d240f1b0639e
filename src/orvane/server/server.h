#pragma once
// The settings server: one HTTP server object per listening attempt, with the route table.

#include <memory>
#include <string>

#include <httplib.h>

#include "orvane/config/cfg.h"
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
};

std::unique_ptr<httplib::Server> newServer(App& app);

enum class ServeEnd { AddressInUse, OtherFailure };

// Listens on every IPv4 interface at `port` and serves until the server stops.
ServeEnd Serve(httplib::Server& server, std::int64_t port);

// The checks in front of every route: the caller's address while the server is not exposed,
// then cross-site requests. True when the request may go on; otherwise `res` holds the refusal.
bool Admit(const App& app, const httplib::Request& req, httplib::Response& res);

}  // namespace orvane::server
