// The real settings server starting the real tray process, which shows its menu on a private
// session bus, and taking it away again.

#include <gtest/gtest.h>

#include <filesystem>

#include <httplib.h>

#include "tray/tray_fixture.h"

namespace orvane::traytest {
namespace {

constexpr int kPort = 28100;

std::string get(const std::string& path) {
  httplib::Client client("127.0.0.1", kPort);
  // As the page asks: a stop needs the sign of our own page.
  auto answer = client.Get(path, {{"X-Requested-With", "XMLHttpRequest"}});
  return answer ? answer->body : std::string();
}

TEST(EndToEnd, TheServerShowsTheDefaultTrayAndStopTakesItAway) {
  Workspace ws;
  PrivateBus bus;
  Watcher watcher(bus);
  BusClient client(ws, bus);

  // A program folder as shipped: the server with the tray program beside it.
  const std::string programs = ws.Path("programs");
  std::filesystem::create_directories(programs);
  std::filesystem::copy_file(ORVANE, programs + "/orvane");
  std::filesystem::copy_file(MENULET, programs + "/menulet");
  std::filesystem::create_directories(ws.Path("home"));
  Env env = bus.env();
  env["HOME"] = ws.Path("home");
  env["XDG_CONFIG_HOME"] = std::nullopt;
  env["PATH"] = ws.BinDir() + ":/usr/bin:/bin";
  Child server({.argv = {programs + "/orvane"}, .env = env, .errorsInOutput = true});

  // The default host starts with the server; its item registers once it has its menu.
  ASSERT_TRUE(WaitFor([&] { return !watcher.Registrations().empty(); })) << server.Output();
  const std::string item = watcher.Registrations().front();
  std::vector<MenuRow> menu;
  ASSERT_TRUE(WaitFor([&] {
    menu = client.Menu(item);
    return menu.size() == 9;
  }));
  const std::vector<std::string> labels = {"Settings", "Program folder", "About", "", "DuckDuckGo",
                                           "YouTube", "Drelling", ""};
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(menu[i].label, labels[i]) << i;
  EXPECT_EQ(menu[3].type, "separator");
  EXPECT_EQ(menu[7].type, "separator");
  EXPECT_EQ(menu[8].label.rfind("Weather ", 0), 0u) << menu[8].label;
  EXPECT_EQ(client.ItemProperty(item, "ToolTip")["data"][2], "Default custom tray");

  EXPECT_EQ(get("/tray/action/stop/5"), "\"\"\n");
  EXPECT_TRUE(WaitFor([&] { return !client.HasName(item); }));
}

}  // namespace
}  // namespace orvane::traytest
