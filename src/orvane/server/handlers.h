#pragma once
// Request handlers, grouped by subject, and the save they share; the route table in server.cpp
// names them all.

#include <httplib.h>

#include "orvane/server/server.h"

namespace orvane::server {

// Writes the settings file after a change made under the registry lock. A failed write runs
// `undo`, which puts back what the change replaced, so that the server keeps holding what the
// file holds; the error is the refusal to answer.
template <class Undo>
Result<void> SaveOrUndo(App& app, Undo&& undo) {
  if (auto saved = app.cfg.Save(); !saved) {
    undo();
    return Error{"could not save the settings: " + saved.error()};
  }
  return {};
}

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

// Tray-host editing
void hostAdd(App& app, const httplib::Request& req, httplib::Response& res);
void hostEdit(App& app, const httplib::Request& req, httplib::Response& res);
void hostDelete(App& app, const httplib::Request& req, httplib::Response& res);

// Plugins
void pluginsGet(App& app, const httplib::Request& req, httplib::Response& res);
void pluginsOpen(App& app, const httplib::Request& req, httplib::Response& res);
void pluginGet(App& app, const httplib::Request& req, httplib::Response& res);
void pluginSave(App& app, const httplib::Request& req, httplib::Response& res);

// Entry editing
void entrySwap(App& app, const httplib::Request& req, httplib::Response& res);
void entryDelete(App& app, const httplib::Request& req, httplib::Response& res);
void entryAddUrl(App& app, const httplib::Request& req, httplib::Response& res);
void entryAddFodler(App& app, const httplib::Request& req, httplib::Response& res);
void entryAddCmd(App& app, const httplib::Request& req, httplib::Response& res);
void entryAddApi(App& app, const httplib::Request& req, httplib::Response& res);
void entryAddSettings(App& app, const httplib::Request& req, httplib::Response& res);
void entryAddSeperator(App& app, const httplib::Request& req, httplib::Response& res);
void entryAddSubmenu(App& app, const httplib::Request& req, httplib::Response& res);
void entryMove(App& app, const httplib::Request& req, httplib::Response& res);

// API entry test and example feed
void entryAddApiTest(App& app, const httplib::Request& req, httplib::Response& res);
void apiExample(App& app, const httplib::Request& req, httplib::Response& res);

// Icons; an upload reads its body itself, so that a large one is refused as it arrives.
void iconsGet(App& app, const httplib::Request& req, httplib::Response& res);
void iconsAdd(App& app, const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);

// File picker
void pickFile(App& app, const httplib::Request& req, httplib::Response& res);

// Sign-in of callers from other machines
void signIn(App& app, const httplib::Request& req, httplib::Response& res);

// Settings, updates, licences
void settingsGet(App& app, const httplib::Request& req, httplib::Response& res);
void settingsSave(App& app, const httplib::Request& req, httplib::Response& res);
void autostartGet(App& app, const httplib::Request& req, httplib::Response& res);
void autostartSave(App& app, const httplib::Request& req, httplib::Response& res);
void licensesGet(App& app, const httplib::Request& req, httplib::Response& res);
void updatesGet(App& app, const httplib::Request& req, httplib::Response& res);

}  // namespace orvane::server
