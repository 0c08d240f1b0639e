#pragma once
// The settings server: one HTTP server object per listening attempt, with the route table.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "orvane/config/cfg.h"
#include "orvane/plugin_folder.h"
#include "orvane/server/sign_in.h"
#include "orvane/supervision/supervisor.h"
#include "orvane/updates.h"

namespace orvane::server {

enum class ServeEnd { AddressInUse, Relisten, OtherFailure };

// Where the server listens: the loopback address while not exposed, so that no other machine can
// even connect, and every IPv4 interface while exposed. A change of exposure takes effect at once.
class Listener {
 public:
  explicit Listener(const std::atomic<bool>& exposed) : exposed_(exposed) {}

  // Stops the server of the previous call, binds `server` at `port` on the address exposure
  // calls for and serves until the server fails (OtherFailure) or exposure changes (Relisten: it
  // goes on listening until the next call brings its successor; then it finishes the connections
  // it holds while the successor serves).
  ServeEnd Serve(std::unique_ptr<httplib::Server> server, std::int64_t port);

  // Called after the settings were saved; the listener follows the exposure they hold. Returns
  // once it listens on the address they call for (or after 2 s).
  void ExposureChanged();

 private:
  void stopListening();

  const std::atomic<bool>& exposed_;
  std::mutex mutex_;
  std::condition_variable changed_;
  httplib::Server* current_ = nullptr;  // listening; guarded by mutex_
  bool currentExposed_ = false;         // the address current_ is bound to; guarded by mutex_
  bool ended_ = false;                  // the current server failed; guarded by mutex_
  std::thread serving_;                 // the current or a stopped server's accept loop
};

// What the handlers share for the life of the process.
struct App {
  Base& cfg;
  Supervisor& supervisor;
  Updates& updates;
  Listener& listener;
  PluginFolder& plugins;
  std::string instanceKey;
  std::string userName;
  SignIns signIns{};
};

std::unique_ptr<httplib::Server> newServer(App& app);

// The checks in front of every route: a browser's fetch of a service worker script, callers from
// other machines (or from loopback under another host name) while the server is not exposed,
// cross-site requests, changes without a sign of our own page, then such callers that have not
// signed in. True when the request may go on; otherwise `res` holds the answer.
bool Admit(App& app, const httplib::Request& req, httplib::Response& res);

// How the route table marks the route a request reaches; one that reaches none changes nothing
// and needs a sign-in.
struct RouteMarks {
  bool changes = false;
  bool beforeSignIn = false;
};
RouteMarks MarksOf(const httplib::Request& req);

}  // namespace orvane::server
