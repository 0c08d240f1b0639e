// A stand-in for the settings server, for looking at a menulet by hand and for the memory
// benchmark: it serves one tray description (the default tray host of a new configuration,
// or a file), answers the liveness key "stub" with true, and serves a weather feed that the
// default menu's API item is pointed at. Prints "port <n>" once it listens on 127.0.0.1.
//
//   tray_stub_server [description.json]
//   menulet :<n> 5

#include <httplib.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/json_record.h"
#include "orvane/config/cfg.h"
#include "platform/platform.h"

namespace {

constexpr const char* kKey = "stub";

const char* kFeed =
    R"([{"City":"Paris","Country":"France","Coordinates":{"Long":"2.3522219","Lat":"48.856614"},)"
    R"("Temperature":{"celcius":22,"farenheit":71.6,"kelvin":295.15}}])";

// The default tray host of a fresh configuration, as the server would send it.
orvane::Result<std::string> defaultDescription(int port) {
  std::string root = (std::filesystem::temp_directory_path() / "orvane-stub-XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) return orvane::Error{"no temporary folder"};
  orvane::Base base(orvane::shortdir::AppDataDir(root), orvane::shortdir::Get());
  auto loaded = base.Load();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  if (!loaded) return orvane::Error{loaded.error()};
  auto host = base.Registry.GetHost(5);
  if (!host) return orvane::Error{"the default configuration has no host 5"};
  host->Description.HID = kKey;
  for (auto& entry : host->Description.Entries) {
    if (auto* api = std::get_if<orvane::ApiGetData>(&entry.Data)) {
      api->ApiUrl = "http://127.0.0.1:" + std::to_string(port) + "/api/example";
    }
  }
  return orvane::ToJson(*host);
}

}  // namespace

int main(int argc, char** argv) {
  httplib::Server server;
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;

  std::string description;
  if (argc > 1) {
    auto file = orvane::platform::ReadFile(argv[1]);
    if (!file) {
      std::fprintf(stderr, "%s\n", file.error().c_str());
      return 1;
    }
    description = std::move(*file);
  } else {
    auto made = defaultDescription(port);
    if (!made) {
      std::fprintf(stderr, "%s\n", made.error().c_str());
      return 1;
    }
    description = std::move(*made);
  }

  server.Get(R"(/tray/key/(.*))", [](const httplib::Request& req, httplib::Response& res) {
    if (req.matches[1] == kKey) {
      res.set_content("true\n", "application/json");
    } else {
      res.set_content("false", "text/plain");
    }
  });
  server.Get(R"(/tray/([^/]+))", [&description](const httplib::Request&, httplib::Response& res) {
    res.set_content(description + "\n", "application/json");
  });
  server.Get("/api/example", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kFeed) + "\n", "application/json");
  });

  std::printf("port %d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
