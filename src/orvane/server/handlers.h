#pragma once
// Request handlers, grouped by subject; the route table in server.cpp names them all.

#include <httplib.h>

#include "orvane/server/server.h"

namespace orvane::server {

// Single instance
void keyGet(App& app, const httplib::Request& req, httplib::Response& res);
void getUsername(App& app, const httplib::Request& req, httplib::Response& res);

// Tray hosts
void trayKey(App& app, const httplib::Request& req, httplib::Response& res);
void traysGet(App& app, const httplib::Request& req, httplib::Response& res);
void traysStart(App& app, const httplib::Request& req, httplib::Response& res);
void traysStop(App& app, const httplib::Request& req, httplib::Response& res);
void trayGet(App& app, const httplib::Request& req, httplib::Response& res);
void trayStatus(App& app, const httplib::Request& req, httplib::Response& res);
void trayActionStart(App& app, const httplib::Request& req, httplib::Response& res);
void trayActionStop(App& app, const httplib::Request& req, httplib::Response& res);

// Settings, updates, licences
void settingsGet(App& app, const httplib::Request& req, httplib::Response& res);
void settingsSave(App& app, const httplib::Request& req, httplib::Response& res);
void licensesGet(App& app, const httplib::Request& req, httplib::Response& res);
void updatesGet(App& app, const httplib::Request& req, httplib::Response& res);

}  // namespace orvane::server
