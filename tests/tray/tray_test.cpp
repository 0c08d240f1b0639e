// The real menulet on a private session bus, fed by a local HTTP server, read and clicked
// through busctl and gdbus as a desktop's tray host would.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <httplib.h>

#include "common/base64.h"
#include "common/icons.h"
#include "tray/drawn_icon.h"
#include "tray/tray_fixture.h"
#include "unit/child_processes.h"

namespace orvane::traytest {
namespace {

// The liveness test expects this value at the end of the path it looks for: description() sends it
// as "hid", and the process must then ask for /tray/key/k3y9.
constexpr const char* kHid = "k3y9";

Json entry(const std::string& name, const std::string& dtype, Json data, int id) {
  return {{"name", name}, {"dtype", dtype}, {"tooltip", "about " + name}, {"data", std::move(data)}, {"id", id}};
}
Json separator(int id) {
  return {{"name", ""}, {"dtype", "separator"}, {"tooltip", ""}, {"data", nullptr}, {"id", id}};
}
Json location(const std::string& where) { return {{"location", where}}; }

// The tests fill this with designated initializers, which must follow the order of the members, so
// moving a member breaks the calls that name it together with a neighbour.
struct Api {
  std::string url{};
  // This is a Json value rather than a number type so that whole and fractional intervals go out
  // as written: 1, 300 or 0.4.
  Json interval = 1;
  std::string name{};
  std::string command{};
  std::string address{};
  std::string tooltip{};
  std::string dtype{};
  bool inPanel = false;
  bool showErrors = false;
  std::string sourceCommand{};  // fed by this command instead of the address when set
  // Zero means the key is left out of the data, so an item can't be given an explicit time-out of
  // 0 through this struct.
  int timeout = 0;
};
// Turns the settings into the "data" member of an "apiget" entry. The seven basic keys are written
// even when their text is empty, while the optional ones are added below.
Json api(const Api& a) {
  Json data = {{"apiurl", a.url},           {"interval", a.interval},
               {"template_name", a.name},   {"template_command", a.command},
               {"template_url", a.address}, {"template_tooltip", a.tooltip},
               {"dtype", a.dtype}};
  // As the server writes them: only when set.
  if (a.inPanel) data["in_panel"] = true;
  if (a.showErrors) data["show_errors"] = true;
  // Both keys go in together. The address key is still sent beside them, empty unless the test set
  // it.
  if (!a.sourceCommand.empty()) {
    data["source"] = "command";
    data["source_command"] = a.sourceCommand;
  }
  if (a.timeout != 0) data["timeout"] = a.timeout;
  return data;
}

// As the server sends it: the host record, its own members included.
Json description(Json entries, bool newVersion = false, std::string b64 = Base64Encode(TwoByTwoIco())) {
  // The id 5 matches the "5" that the tests pass on the command line and expect again in
  // "orvane-tray-5" and "/?t=5". The name and the tooltip differ on purpose of use: "Host" is
  // looked for as the panel text, and the tooltip text as the item's title. Its &, < and 3 must
  // come through unchanged.
  return {{"icon", {{"IsDefault", false}, {"Defaultname", ""}, {"B64", std::move(b64)}}},
          {"name", "Host"},
          {"tooltip", "Tom & Jerry <3"},
          {"tentries", std::move(entries)},
          {"show_name", true},
          {"id", 5},
          {"has_new_version", newVersion},
          {"hid", kHid},
          {"restartrequired", false},
          {"state", 2},
          {"auto_start", true}};
}

// Records come in the order the runs ended, which says nothing about the order of the clicks when
// several items act at once. Reducing each record to its name and arguments and sorting makes two
// sets comparable. Duplicates stay, so a run too many or too few still shows. Expected values go
// through the same function to get the same shape.
std::vector<Json> byArgs(std::vector<Json> records) {
  std::vector<Json> out;
  for (const auto& r : records) out.push_back({r["name"], r["args"]});
  std::sort(out.begin(), out.end());
  return out;
}

// Holds what every test here needs, but starts no watcher, so that a test can decide when one
// appears and of which kind. Menulets are locals of the test bodies and are therefore destroyed
// before the bus and the server they talk to.
class TrayBase : public ::testing::Test {
 protected:
  // The menu once it has `n` lines (the start-up task adds them one by one).
  std::vector<MenuRow> MenuOf(const std::string& name, std::size_t n) {
    // The rows last read are returned even when the limit passes, so the caller's comparison
    // reports what was there. The test is "at least n", which lets a menu with too many lines come
    // back at once and fail that comparison instead of waiting out the limit.
    std::vector<MenuRow> rows;
    WaitFor([&] {
      rows = client_.Menu(name);
      return rows.size() >= n;
    });
    return rows;
  }

  // Clicks that must do nothing, then one that must act: once its record is there (and a
  // moment more), any action of the others would be there too.
  std::vector<Json> RecordsAfterSentinel(const std::string& name, std::int32_t sentinel) {
    // An item's task takes its next click only after its last run was collected, so without this
    // wait the sentinel's click could be dropped if that item had just been used. It also settles
    // the count taken next, so that a late record of an earlier click is not taken for the
    // sentinel's.
    EXPECT_TRUE(ws_.WaitRecordedRunsCollected());
    const std::size_t before = ws_.Records().size();
    EXPECT_EQ(client_.Click(name, sentinel).code, 0);
    // The sentinel must be a line whose action starts the recording program, or this waits in
    // vain. With six records before, the seventh ends the wait, and a caller that expects exactly
    // seven thereby shows that the other clicks did nothing.
    EXPECT_TRUE(WaitFor([&] { return ws_.Records().size() > before; }));
    // Runs of different items are independent and may end after the sentinel's even if they
    // started earlier, so the records are read only after this pause.
    std::this_thread::sleep_for(500ms);
    return ws_.Records();
  }

  // The order of these members matters: the client keeps a reference to the workspace and takes
  // its environment from the bus, so both must exist before it.
  Workspace ws_;
  PrivateBus bus_;
  BusClient client_{ws_, bus_};
  LocalServer server_;
};

// Adds a watcher that is up before the test body starts its first menulet, so registration can
// serve as the sign that the item is there.
class TrayTest : public TrayBase {
 protected:
  // A menulet for tray host 5 showing this description, once the watcher has it.
  std::unique_ptr<Menulet> Show(const Json& desc) {
    // The description must be in place before the process starts, because the process asks for it
    // during start-up.
    server_.SetDescription({200, desc.dump(), "application/json"});
    auto menulet = std::make_unique<Menulet>(ws_, bus_.env(), std::vector<std::string>{server_.portArg(), "5"});
    // This can't be an ASSERT, which returns without a value and so doesn't compile in a function
    // that returns one. Registration says nothing about the menu being filled, which is why
    // callers go on with MenuOf or a WaitFor of their own.
    EXPECT_TRUE(watcher_.WaitRegistered(menulet->BusName())) << menulet->Output();
    return menulet;
  }

  Watcher watcher_{bus_};
};

TEST_F(TrayTest, ShowsIconTooltipAndMenuInEntryOrder) {
  const Json entries = {
      separator(11),
      entry("Set_tings", "settings", nullptr, 12),
      entry("Open a_b", "openurl", location("example.org"), 13),
      entry("Number", "openurl", {{"location", 5}}, 14),
      entry("Wrong case", "OpenURL", location("example.org"), 15),
      entry("Folder", "openfolder", location("/srv"), 16),
      separator(17),
      separator(18),
      entry("Run", "command", {{"command", "recorder x"}}, 19),
      entry("Half API", "apiget", {{"apiurl", "http://127.0.0.1:1/"}}, 20),
      entry("Weather ?, ?", "apiget",
            api({.url = server_.Url("/no-feed-here"), .name = "Weather {{[[0]].City}}", .dtype = "openurl"}), 21),
  };
  const auto menulet = Show(description(entries, true));
  const std::string name = menulet->BusName();

  const std::vector<MenuRow> expected = {
      {1, "standard", "New update"}, {2, "separator", ""},      {3, "standard", "Set__tings"},
      {4, "standard", "Open a__b"},  {5, "standard", "Folder"}, {6, "separator", ""},
      {7, "separator", ""},          {8, "standard", "Run"},    {9, "standard", "Weather ?, ?"},
  };
  // Underscores arrive doubled because a single one in a dbusmenu label marks the access key of
  // the next letter. The two neighbouring separators both stay, and the API line shows its entry
  // name because no feed has given it a title.
  EXPECT_EQ(MenuOf(name, expected.size()), expected);

  EXPECT_EQ(client_.ItemProperty(name, "Id")["data"], "orvane-tray-5");
  EXPECT_EQ(client_.ItemProperty(name, "Category")["data"], "ApplicationStatus");
  EXPECT_EQ(client_.ItemProperty(name, "Status")["data"], "Active");
  EXPECT_EQ(client_.ItemProperty(name, "ItemIsMenu")["data"], true);
  EXPECT_EQ(client_.ItemProperty(name, "Menu")["data"], "/MenuBar");
  EXPECT_EQ(client_.ItemProperty(name, "Title")["data"], "Tom & Jerry <3");
  // No entry in the panel and show_name on: the host's name beside the icon and in the tooltip.
  EXPECT_EQ(client_.ItemProperty(name, "ToolTip")["data"], Json({"", Json::array(), "Tom & Jerry <3", "Host"}));
  // The property is an array of (width, height, bytes), so the one 2x2 image gives a list holding
  // a single triple with 16 bytes.
  EXPECT_EQ(client_.ItemProperty(name, "IconPixmap")["data"], Json({{2, 2, TwoByTwoArgb()}}));

  EXPECT_EQ(client_.Property(name, "/MenuBar", "com.canonical.dbusmenu", "Version")["data"], 3);
  // The arguments are parent 0, depth -1 for the whole tree, and an empty list of property names,
  // whose "0" is the array's length in busctl's notation. The answer holds the revision and then
  // the root node, so [1][1] is the root's properties.
  const auto layout = client_.Call({name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", "iias", "0", "-1", "0"});
  EXPECT_EQ(layout[1][1]["children-display"]["data"], "submenu");
  const auto group =
      client_.Call({name, "/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties", "aias", "1", "3", "1", "label"});
  // The object is built step by step, and the arrays below are spelled out, because nested braces
  // leave it to the JSON library to choose between an array and an object.
  Json label = Json::object();
  label["label"] = {{"type", "s"}, {"data", "Set__tings"}};
  // The outer array is the list of the call's output values, the next one the single value
  // returned, and the inner one the pair of id and properties.
  EXPECT_EQ(group, Json::array({Json::array({Json::array({3, label})})}));
}

TEST_F(TrayTest, ShipsEveryPanelSizeOfTheIconAndNoUpdateNoticeUnlessAnnounced) {
  const auto menulet =
      Show(description({entry("Settings", "settings", nullptr, 11)}, false, *icons::GetB64("kestrel")));
  // With no new version announced there is no notice line, so the first entry gets id 1.
  EXPECT_EQ(MenuOf(menulet->BusName(), 1), (std::vector<MenuRow>{{1, "standard", "Settings"}}));

  std::vector<std::pair<int, int>> sizes;
  const auto icon = client_.ItemProperty(menulet->BusName(), "IconPixmap");
  // A property that can't be read comes back as null. Stopping here keeps the loop below from
  // indexing into something that is no object.
  ASSERT_TRUE(icon.is_object()) << icon.dump().substr(0, 300);
  for (const auto& pixmap : icon["data"]) {
    const int w = pixmap[0];
    const int h = pixmap[1];
    sizes.emplace_back(w, h);
    // Each pixel takes four bytes, so the 16x16 image must hold 1024 of them and the 64x64 one
    // 16384.
    EXPECT_EQ(pixmap[2].size(), static_cast<std::size_t>(4 * w * h));
  }
  // Those a panel can ask for; the 128 and 256 px images are not kept.
  EXPECT_EQ(sizes,
            (std::vector<std::pair<int, int>>{{16, 16}, {20, 20}, {24, 24}, {32, 32}, {40, 40}, {48, 48}, {64, 64}}));
}

// Valid base64 of something that is no icon: the menu is still worth reaching.
TEST_F(TrayTest, ShowsItsMenuEvenWhenTheIconCannotBeRead) {
  // The text decodes properly and only then turns out to be no icon, which costs the item its
  // picture and nothing else. A B64 member that isn't base64 at all is a different case:
  // StaysIdleAndAliveWhenStartUpStops expects no item then.
  const auto menulet = Show(description({entry("Settings", "settings", nullptr, 11)}, false, Base64Encode("GIF89a")));
  EXPECT_EQ(MenuOf(menulet->BusName(), 1), (std::vector<MenuRow>{{1, "standard", "Settings"}}));
  EXPECT_EQ(client_.ItemProperty(menulet->BusName(), "IconPixmap")["data"], Json::array());
  EXPECT_EQ(client_.ItemProperty(menulet->BusName(), "ToolTip")["data"][2], "Tom & Jerry <3");
}

TEST_F(TrayTest, ClickOnEachKindOfItemDoesItsAction) {
  const std::string address = "example.org/a?b=1&c=2|d;e'f\"g";
  const Json entries = {
      entry("Settings", "settings", nullptr, 11),
      entry("Address", "openurl", location(address), 12),
      entry("Other scheme", "openurl", location("ftp://files.example.org/x"), 13),
      entry("Folder", "openfolder", location("/srv/some dir/"), 14),
      entry("Run", "command", {{"command", "recorder  -x a&b|c;'q\""}}, 15),
      entry("No address", "openurl", nullptr, 16),
      entry("No folder", "openfolder", location(""), 17),
      separator(18),
  };
  const auto menulet = Show(description(entries, true));
  const std::string name = menulet->BusName();
  ASSERT_EQ(MenuOf(name, 9).size(), 9u);

  // The two kinds of "clicked" data hosts send, and a group with an id that does not exist.
  EXPECT_EQ(client_.Click(name, 1).code, 0);
  EXPECT_EQ(client_.Click(name, 2, true).code, 0);
  EXPECT_EQ(client_.Call({name, "/MenuBar", "com.canonical.dbusmenu", "EventGroup", "a(isvu)", "2", "3", "clicked", "i",
                          "0", "0", "99", "clicked", "s", "", "0"}),
            Json({Json::array({99})}));
  EXPECT_EQ(client_.Click(name, 4).code, 0);
  EXPECT_EQ(client_.Click(name, 5).code, 0);
  EXPECT_EQ(client_.Click(name, 6).code, 0);

  // Six lines were clicked and each starts one program: the notice and Settings both open the
  // settings page, then come the two addresses, the folder and the command.
  ASSERT_TRUE(WaitFor([&] { return ws_.Records().size() >= 6; })) << ws_.Records().size();
  const std::string settings = "http://127.0.0.1" + server_.portArg() + "/?t=5";
  const std::vector<Json> expected = byArgs({
      {{"name", "xdg-open"}, {"args", {settings}}},
      {{"name", "xdg-open"}, {"args", {settings}}},
      {{"name", "xdg-open"}, {"args", {"http://" + address}}},
      {{"name", "xdg-open"}, {"args", {"ftp://files.example.org/x"}}},
      {{"name", "xdg-open"}, {"args", {"/srv/some dir"}}},
      {{"name", "recorder"}, {"args", {"", "-x", "a&b|c;'q\""}}},
  });
  const auto records = ws_.Records();
  // Three rules show in the arguments: an address with a scheme of its own is left as it is, a
  // folder loses its trailing slash, and a command is split at every single space. The two spaces
  // after "recorder" therefore give an empty first argument, and the quotes stay in the text.
  EXPECT_EQ(byArgs(records), expected);
  // A started program must not share the menulet's standard streams, so the recorder reports where
  // its own three lead.
  for (const auto& r : records) EXPECT_EQ(r["stdio"], Json({"/dev/null", "/dev/null", "/dev/null"})) << r;
  EXPECT_NE(menulet->Output().find("xdg-open  -  /srv/some dir\n"), std::string::npos) << menulet->Output();

  // Nothing to open, a separator, and events that are no clicks.
  EXPECT_EQ(client_.Click(name, 7).code, 0);
  EXPECT_EQ(client_.Click(name, 8).code, 0);
  EXPECT_EQ(client_.Click(name, 9).code, 0);
  EXPECT_EQ(client_.Event(name, 0, "opened").code, 0);
  EXPECT_EQ(client_.Event(name, 3, "hovered").code, 0);
  EXPECT_EQ(client_.Event(name, 0, "closed").code, 0);
  const auto after = RecordsAfterSentinel(name, 4);
  ASSERT_EQ(after.size(), 7u);
  EXPECT_EQ(after.back()["args"], Json({"ftp://files.example.org/x"}));

  // A single event for an unknown id is an error, and so is a group in which no id is known. In
  // the mixed group above the call succeeded and only named the missing one.
  EXPECT_NE(client_.Click(name, 99).code, 0);
  EXPECT_TRUE(client_
                  .Call({name, "/MenuBar", "com.canonical.dbusmenu", "EventGroup", "a(isvu)", "1", "99", "clicked", "i",
                         "0", "0"})
                  .is_null());
}

TEST_F(TrayTest, ApiItemShowsItsFeedAndKeepsItsTitleWhileTheFeedIsDown) {
  // The feed is a server apart from the one that serves the description, so it can go down and
  // come back without touching start-up or the liveness checks.
  LocalServer feed;
  feed.Stop();  // down at first
  const Json entries = {
      entry("Settings", "settings", nullptr, 11),
      entry("Weather ?, ?", "apiget",
            api({.url = feed.Url("/feed"),
                 .interval = 0.4,
                 .name = "Weather {{[[0]].City}}, {{[[0]].Country}}",
                 .address = "search.example/?q={{[[0]].City}}&u=1",
                 .tooltip = "Currently {{[[0]].Temperature.celcius}} C",
                 .dtype = "openurl"}),
            12),
      entry("Static", "apiget",
            api({.url = feed.Url("/feed"), .name = "Static", .address = "static.example/page", .dtype = "openurl"}),
            13),
  };
  const auto menulet = Show(description(entries));
  const std::string name = menulet->BusName();
  ASSERT_EQ(MenuOf(name, 3).size(), 3u);
  EXPECT_EQ(client_.Label(name, 2), "Weather ?, ?");

  // Nothing fetched yet: the built address is unknown, the plain one is there from the start.
  EXPECT_EQ(client_.Click(name, 2).code, 0);
  const auto early = RecordsAfterSentinel(name, 3);
  EXPECT_EQ(byArgs(early), byArgs({{{"name", "xdg-open"}, {"args", {"http://static.example/page"}}}}));

  Child monitor({.argv = {"gdbus", "monitor", "--session", "--dest", name}, .env = bus_.env(), .errorsInOutput = true});
  // The monitor must be listening before the feed comes up, or the signal for the first title
  // could pass unseen. The same wait stands before each change that a monitor has to catch.
  ASSERT_TRUE(WaitFor([&] { return monitor.Output().find("Monitoring") != std::string::npos; }));

  feed.SetFeed({200, R"([{"City":"Paris","Country":"France","Temperature":{"celcius":22}}])"});
  feed.Start();
  EXPECT_TRUE(WaitFor([&] { return client_.Label(name, 2) == "Weather Paris, France"; })) << client_.Label(name, 2);
  EXPECT_TRUE(WaitFor([&] { return monitor.Output().find("'Weather Paris, France'") != std::string::npos; }))
      << monitor.Output();
  EXPECT_NE(monitor.Output().find("ItemsPropertiesUpdated"), std::string::npos);

  EXPECT_EQ(client_.Click(name, 2).code, 0);
  ASSERT_TRUE(WaitFor([&] { return ws_.Records().size() == 2; }));
  EXPECT_EQ(ws_.Records().back()["args"], Json({"http://search.example/?q=Paris&u=1"}));

  feed.Stop();
  // With a fetch about every second, this spans several failed ones. The title built last must
  // outlast them, and the process must too.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(client_.Label(name, 2), "Weather Paris, France");
  EXPECT_TRUE(menulet->process().Running());

  // This answer has no temperature, so the tooltip's template finds no value, and the title must
  // change all the same. The underscore in the fetched city is doubled like one in a fixed name.
  feed.SetFeed({200, R"([{"City":"Lyon_2","Country":"France"}])"});
  feed.Start();
  EXPECT_TRUE(WaitFor([&] { return client_.Label(name, 2) == "Weather Lyon__2, France"; })) << client_.Label(name, 2);
  EXPECT_TRUE(WaitFor([&] { return monitor.Output().find("'Weather Lyon__2, France'") != std::string::npos; }));

  // An interval of 0.4 counts as a second: a handful of fetches in three seconds, not thousands.
  const int before = feed.Count("/feed");
  std::this_thread::sleep_for(3s);
  const int fetches = feed.Count("/feed") - before;
  EXPECT_GE(fetches, 2);
  EXPECT_LE(fetches, 12);
}

// Every case is a process of its own, with a description of its own and the one feed.
TEST_F(TrayTest, PanelLabelIsTheLiveTitleOfTheEntryInThePanelElseTheHostNameWhenShown) {
  server_.SetFeed({200, R"({"v":"one"})"});
  // The title reads "A ?" until the first fetch and "A one" after it, which lets the test tell
  // from the menu alone whether a line has fetched.
  const auto item = [&](const std::string& letter, bool inPanel, int id) {
    return entry(letter + " ?", "apiget",
                 api({.url = server_.Url("/feed"), .name = letter + " {{v}}", .dtype = "none", .inPanel = inPanel}),
                 id);
  };
  const Json settings = entry("Settings", "settings", nullptr, 10);
  struct Case {
    const char* name;
    Json entries;
    bool showName;
    std::string label;
  };
  // In the second case B wins over A, which stands first but is not in the panel, and over C,
  // which is in the panel but comes later. It also has show_name off, so the label can't have come
  // from the host's name.
  const Case cases[] = {
      {"the entry in the panel", {settings, item("A", false, 11), item("B", true, 12)}, true, "B one"},
      {"two in the panel: the first", {item("A", false, 11), item("B", true, 12), item("C", true, 13)}, false, "B one"},
      {"none in the panel, the name shown", {settings, item("A", false, 11)}, true, "Host"},
      {"none in the panel, the name not shown", {settings, item("A", false, 11)}, false, ""},
  };
  // A server has one description to give, so each case needs its own, while the feed stays on the
  // shared one. The pointers keep the servers in place as the vector grows, and the menulets,
  // declared after them, are destroyed first.
  std::vector<std::unique_ptr<LocalServer>> servers;
  std::vector<std::unique_ptr<Menulet>> menulets;
  for (const auto& c : cases) {
    Json desc = description(c.entries);
    desc["show_name"] = c.showName;
    auto& server = servers.emplace_back(std::make_unique<LocalServer>());
    server->SetDescription({200, desc.dump(), "application/json"});
    menulets.push_back(std::make_unique<Menulet>(ws_, bus_.env(), std::vector<std::string>{server->portArg(), "5"}));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string name = menulets[i]->BusName();
    ASSERT_TRUE(watcher_.WaitRegistered(name)) << menulets[i]->Output();
    // Every item has fetched once each of its API lines reads "one": each line fetches on its own.
    EXPECT_TRUE(WaitFor([&] {
      const auto rows = client_.Menu(name);
      // An empty menu has to be ruled out by itself, because all_of holds for an empty range and
      // would end the wait before any line is there.
      return !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const auto& row) {
        return row.label == "Settings" || row.label.ends_with("one");
      });
    }));
    // These properties are read once, without polling, which is why the wait above must have seen
    // the last of the first fetches. The guide equals the label here because no longer text came
    // before it.
    EXPECT_EQ(client_.ItemProperty(name, "XAyatanaLabel")["data"], cases[i].label);
    EXPECT_EQ(client_.ItemProperty(name, "XAyatanaLabelGuide")["data"], cases[i].label);
    EXPECT_EQ(client_.ItemProperty(name, "ToolTip")["data"][3], cases[i].label);
    EXPECT_EQ(client_.ItemProperty(name, "ToolTip")["data"][2], "Tom & Jerry <3");
  }
}

// The guide gives the panel the width to reserve, so it grows with the label and doesn't shrink.
// After "W three", the shorter "W 2" leaves the guide at "W three", and "W eleven" with its eight
// characters replaces it.
TEST_F(TrayTest, PanelLabelFollowsTheFeedWithItsSignalAndKeepsTheLongestAsItsGuide) {
  server_.SetFeed({200, R"({"v":"one"})"});
  const auto menulet = Show(description({entry(
      "W ?", "apiget", api({.url = server_.Url("/feed"), .name = "W {{v}}", .dtype = "none", .inPanel = true}), 11)}));
  const std::string name = menulet->BusName();
  const auto label = [&] { return client_.ItemProperty(name, "XAyatanaLabel")["data"]; };
  ASSERT_TRUE(WaitFor([&] { return label() == "W one"; })) << label();

  Child monitor({.argv = {"gdbus", "monitor", "--session", "--dest", name}, .env = bus_.env(), .errorsInOutput = true});
  ASSERT_TRUE(WaitFor([&] { return monitor.Output().find("Monitoring") != std::string::npos; }));
  struct Step {
    const char* feed;
    std::string label;
    std::string guide;
  };
  const Step steps[] = {
      {R"({"v":"three"})", "W three", "W three"},
      {R"({"v":"2"})", "W 2", "W three"},
      {R"({"v":"eleven"})", "W eleven", "W eleven"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    server_.SetFeed({200, step.feed});
    EXPECT_TRUE(WaitFor([&] { return label() == step.label; })) << label();
    // Only the label is polled for. The guide, the tooltip and the menu line are read straight
    // after it, so they have to change together with the label.
    EXPECT_EQ(client_.ItemProperty(name, "XAyatanaLabelGuide")["data"], step.guide);
    EXPECT_EQ(client_.ItemProperty(name, "ToolTip")["data"][3], step.label);
    EXPECT_EQ(client_.Label(name, 1), step.label);
    // The signal carries both values, so for the second step the monitor must print ('W 2', 'W
    // three').
    const std::string signal = "XAyatanaNewLabel ('" + step.label + "', '" + step.guide + "')";
    EXPECT_TRUE(WaitFor([&] { return monitor.Output().find(signal) != std::string::npos; })) << monitor.Output();
  }
  EXPECT_NE(monitor.Output().find("NewToolTip"), std::string::npos) << monitor.Output();
}

TEST_F(TrayTest, IconTextDrawsTheFeedsValueAtEverySizeAndTellsOfEachChangeOnce) {
  server_.SetFeed({200, R"({"v":"21"})"});
  Json desc = description({entry(
      "?", "apiget", api({.url = server_.Url("/feed"), .name = "{{v}}\u00B0", .dtype = "none", .inPanel = true}), 11)});
  // The description has no such key by default. IconTextOffKeepsTheHostsIcon leaves it out and
  // expects the 2x2 icon with an otherwise similar entry.
  desc["icon_text"] = true;
  const auto menulet = Show(desc);
  const std::string name = menulet->BusName();
  const auto icon = [&] { return client_.ItemProperty(name, "IconPixmap")["data"]; };
  // The whole list of pixmaps is compared with what DrawnIcon gives for the text, so an image
  // missing at one size keeps the wait going. The text includes the degree sign from the template,
  // not just the fetched value.
  ASSERT_TRUE(WaitFor([&] { return icon() == DrawnIcon("21\u00B0"); })) << icon().dump().substr(0, 300);
  std::this_thread::sleep_for(300ms);  // its NewIcon is out before the monitor listens

  Child monitor({.argv = {"gdbus", "monitor", "--session", "--dest", name}, .env = bus_.env(), .errorsInOutput = true});
  ASSERT_TRUE(WaitFor([&] { return monitor.Output().find("Monitoring") != std::string::npos; }));
  server_.SetFeed({200, R"({"v":"22"})"});
  EXPECT_TRUE(WaitFor([&] { return icon() == DrawnIcon("22\u00B0"); }));
  // Cycles that find the same value draw nothing anew.
  const int fetched = server_.Count("/feed");
  // Three more requests mean that at least two cycles have run their course since the count was
  // taken, even if one was under way at that moment.
  ASSERT_TRUE(WaitFor([&] { return server_.Count("/feed") >= fetched + 3; }));
  const std::string out = monitor.Output();
  std::size_t signals = 0;
  // The dot and the opening bracket tie the match to the signal's full name, and searching on from
  // at + 1 counts each one once. The change from 21 to 22 accounts for the single signal expected.
  for (auto at = out.find(".NewIcon ("); at != std::string::npos; at = out.find(".NewIcon (", at + 1)) ++signals;
  EXPECT_EQ(signals, 1u) << out;
  // The label and tooltip still carry the whole text.
  EXPECT_EQ(client_.ItemProperty(name, "XAyatanaLabel")["data"], "22\u00B0");
}

TEST_F(TrayTest, IconTextOffKeepsTheHostsIcon) {
  server_.SetFeed({200, R"({"v":"21"})"});
  const auto menulet = Show(description({entry(
      "?", "apiget", api({.url = server_.Url("/feed"), .name = "{{v}}", .dtype = "none", .inPanel = true}), 11)}));
  const std::string name = menulet->BusName();
  ASSERT_TRUE(WaitFor([&] { return client_.ItemProperty(name, "XAyatanaLabel")["data"] == "21"; }));
  EXPECT_EQ(client_.ItemProperty(name, "IconPixmap")["data"], Json({{2, 2, TwoByTwoArgb()}}));
}

// The three entries cover the choices: A shows its failures and is in the panel, B hides them, and
// C shows them while its template asks for a key the first answers lack.
TEST_F(TrayTest, ApiItemShowsItsFailuresOnlyWhenAskedTo) {
  server_.SetFeed({200, R"({"v":"one"})"});
  const std::string feed = server_.Url("/feed");
  // The UTF-8 bytes of the warning sign U+26A0, followed by a space.
  const std::string mark = "\xE2\x9A\xA0 ";
  const Json entries = {
      entry("A ?", "apiget",
            api({.url = feed, .name = "A {{v}}", .dtype = "none", .inPanel = true, .showErrors = true}), 11),
      entry("B ?", "apiget", api({.url = feed, .name = "B {{v}}", .dtype = "none"}), 12),
      entry("C ?", "apiget", api({.url = feed, .name = "C {{missing}}", .dtype = "none", .showErrors = true}), 13),
  };
  const auto menulet = Show(description(entries));
  const std::string name = menulet->BusName();
  const auto panel = [&] { return client_.ItemProperty(name, "XAyatanaLabel")["data"]; };

  struct Step {
    const char* name;
    LocalServer::Answer feed;
    std::vector<MenuRow> menu;
    std::vector<std::string> notes;
    std::string panel;
  };
  // A failure puts the mark before the last good title: A had shown "A one" and becomes the marked
  // "A one". C never had a title, so the mark stands before its entry name. B looks the same
  // throughout, and a good answer removes both mark and note.
  const Step steps[] = {
      {"a good answer",
       {200, R"({"v":"one"})"},
       {{1, "standard", "A one"}, {2, "standard", "B one"}, {3, "standard", mark + "C ?"}},
       {"", "", "template: key missing not found"},
       "A one"},
      {"an error page",
       {500, "<html><body>Internal error</body></html>", "text/html"},
       {{1, "standard", mark + "A one"}, {2, "standard", "B one"}, {3, "standard", mark + "C ?"}},
       {"fetch failed: HTTP 500", "", "fetch failed: HTTP 500"},
       mark + "A one"},
      {"a good answer again",
       {200, R"({"v":"two","missing":"back"})"},
       {{1, "standard", "A two"}, {2, "standard", "B two"}, {3, "standard", "C back"}},
       {"", "", ""},
       "A two"},
  };
  Child monitor({.argv = {"gdbus", "monitor", "--session", "--dest", name}, .env = bus_.env(), .errorsInOutput = true});
  ASSERT_TRUE(WaitFor([&] { return monitor.Output().find("Monitoring") != std::string::npos; }));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    server_.SetFeed(step.feed);
    // Each item has its own cycle: wait until all three have seen the new answer.
    const auto seen = [&] {
      // Menu, notes and panel label come from separate calls and may catch the items halfway
      // through a change. Joining them into one text lets the poll wait until all of them fit at
      // once, and prints the whole state when they don't.
      std::vector<std::string> notes;
      for (std::int32_t id = 1; id <= 3; ++id) notes.push_back(client_.Note(name, id));
      return ::testing::PrintToString(client_.Menu(name)) + " " + ::testing::PrintToString(notes) + " " +
             panel().dump();
    };
    // The panel text goes through Json so that it carries the same quotes and escapes as the
    // dumped property it is compared with.
    const std::string wanted = ::testing::PrintToString(step.menu) + " " + ::testing::PrintToString(step.notes) + " " +
                               Json(step.panel).dump();
    EXPECT_TRUE(WaitFor([&] { return seen() == wanted; })) << seen();
  }
  // Hosts hear of the reason, and of its end, as they hear of a new title.
  EXPECT_NE(monitor.Output().find("'accessible-desc': <'fetch failed: HTTP 500'>"), std::string::npos)
      << monitor.Output();
  EXPECT_NE(monitor.Output().find("'accessible-desc': <''>"), std::string::npos) << monitor.Output();
}

// Four commands stand for four outcomes: output that is JSON, output that is plain text, a run
// that hangs, and a run that prints good JSON but ends with status 3.
TEST_F(TrayTest, CommandItemShowsWhatItsCommandPrintsAndFailsOnAnExitStatusOrItsTimeOut) {
  // Writes a shell script, makes it executable and returns its path, which is then the item's
  // whole command.
  const auto script = [&](const std::string& name, const std::string& body) {
    const std::string path = ws_.Path(name);
    testing::writeFile(path, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  };
  const std::string pids = ws_.Path("pids");
  const std::string mark = "\xE2\x9A\xA0 ";
  const Json entries = {
      entry("J ?", "apiget",
            api({.name = "J {{temp}} {{where.[[1]]}}",
                 .dtype = "none",
                 .sourceCommand = script("json.sh", R"(echo '{"temp": 21, "where": ["in", "out"]}')")}),
            11),
      entry("T ?", "apiget",
            api({.name = "T {{text}}", .dtype = "none", .sourceCommand = script("text.sh", "echo sunny")}), 12),
      // Each run leaves a child and hangs; the next starts only once both are gone.
      entry("H ?", "apiget",
            api({.name = "H {{text}}",
                 .dtype = "none",
                 .showErrors = true,
                 .sourceCommand = script("hangs.sh", "sleep 30 & echo $$ $! >>" + pids + "; sleep 30"),
                 .timeout = 1}),
            13),
      entry("E ?", "apiget",
            api({.name = "E {{v}}",
                 .dtype = "none",
                 .showErrors = true,
                 .sourceCommand = script("exit3.sh", R"(echo '{"v": 1}'; exit 3)")}),
            14),
  };
  const auto menulet = Show(description(entries));
  const std::string name = menulet->BusName();
  // JSON output is used like a feed's answer, with where.[[1]] picking "out", the second element.
  // Other output is reached as {{text}}, without the newline echo adds. The last two lines keep
  // their entry names because they never had a successful run.
  const std::vector<MenuRow> wanted{{1, "standard", "J 21 out"},
                                    {2, "standard", "T sunny"},
                                    {3, "standard", mark + "H ?"},
                                    {4, "standard", mark + "E ?"}};
  EXPECT_TRUE(WaitFor([&] { return client_.Menu(name) == wanted; })) << ::testing::PrintToString(client_.Menu(name));
  EXPECT_EQ(client_.Note(name, 3), "command failed: timed out after 1 s");
  EXPECT_EQ(client_.Note(name, 4), "command failed: exit status 3");

  // Two runs of the hanging command have started: the first, killed at its time-out, left nothing.
  const auto written = [&] {
    // Each run of the hanging script appends two numbers, the shell's own process id and that of
    // the sleep it left in the background, so 2n numbers mean that n runs have got that far.
    std::istringstream in(testing::readFile(pids));
    std::vector<pid_t> all;
    for (pid_t pid = 0; in >> pid;) all.push_back(pid);
    return all;
  };
  // Four numbers show that a second run has begun. The first two then belong to the first run, and
  // both of its processes have to be gone, the background child included.
  ASSERT_TRUE(WaitFor([&] { return written().size() >= 4; }));
  const auto started = written();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(WaitFor([&] { return testing::stopped(started[i]); })) << started[i];
  }
  EXPECT_TRUE(menulet->process().Running());
  // The list is read again because further runs may have started meanwhile. Killing what is left
  // keeps the 30-second sleeps from outliving the test.
  for (const pid_t pid : written()) ::kill(pid, SIGKILL);
}

// Text from outside that is not UTF-8 would make D-Bus refuse the whole layout.
TEST_F(TrayTest, TextThatIsNotUtf8ShowsWithReplacementCharacters) {
  const std::string latin1 = ws_.Path("latin1.sh");
  // Octal 351 is the byte E9, an accented e in Latin-1. Alone at the end of a text it is invalid
  // UTF-8, and it must be shown as EF BF BD, the replacement character U+FFFD.
  testing::writeFile(latin1, "#!/bin/sh\nprintf 'caf\\351'\n");
  std::filesystem::permissions(latin1, std::filesystem::perms::owner_all);
  // The same byte comes in through a feed, inside JSON, so that both sources of outside text are
  // covered.
  server_.SetFeed({200, "{\"v\":\"caf\xE9\"}"});
  const Json entries = {
      entry("C ?", "apiget", api({.name = "C {{text}}", .dtype = "none", .inPanel = true, .sourceCommand = latin1}),
            11),
      entry("F ?", "apiget", api({.url = server_.Url("/feed"), .name = "F {{v}}", .dtype = "none"}), 12),
  };
  const auto menulet = Show(description(entries));
  const std::string name = menulet->BusName();
  const std::vector<MenuRow> wanted{{1, "standard", "C caf\xEF\xBF\xBD"}, {2, "standard", "F caf\xEF\xBF\xBD"}};
  EXPECT_TRUE(WaitFor([&] { return client_.Menu(name) == wanted; })) << ::testing::PrintToString(client_.Menu(name));
  EXPECT_EQ(client_.ItemProperty(name, "XAyatanaLabel")["data"], "C caf\xEF\xBF\xBD");
}

// A feed server of the test's own: an endless answer, and one that waits until released.
class FeedServer {
 public:
  // The port is bound before the thread starts, so Url() is right as soon as the object exists.
  // The wait at the end makes sure the server is running before a test uses it or the destructor
  // stops it.
  FeedServer() {
    server_.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
        static const std::string block(65536, ' ');
        // The offset counts the bytes sent so far, so the answer does end, after 800 blocks of
        // 65536 bytes. A client without a limit of its own would then finish reading instead of
        // hanging the test.
        if (offset >= kFiftyMegabytes) {
          sink.done();
          return true;
        }
        // A false result from write, once the client has closed the connection, ends the answer
        // early.
        return sink.write(block.data(), block.size());
      });
    });
    server_.Get(R"(/slow/.*)", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      // The count goes up as a request arrives and is not taken down again, so it tells how many
      // have come, not how many are still held.
      ++waiting_;
      // The wait gives up the mutex, so Waiting() and other slow requests can get in meanwhile. A
      // request that arrives after the release finds the flag set and goes straight through.
      released_.wait(lock, [this] { return release_; });
      res.set_content(R"({"v":"late"})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    WaitFor([&] { return server_.is_running(); }, 5s);
  }
  ~FeedServer() {
    {
      // Held requests must be let go before the server is stopped: its thread ends only after the
      // handlers have returned, so joining it with one still waiting would never finish. The flag
      // is set under the mutex so that a handler about to wait can't miss it.
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int Waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  static constexpr size_t kFiftyMegabytes = 50u << 20;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  int waiting_ = 0;
  bool release_ = false;
};

// Every command line on the system that holds `text`.
std::vector<std::string> commandLinesHolding(const std::string& text) {
  std::vector<std::string> found;
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    // The kernel puts zero bytes between the arguments in cmdline, so the text is found only if it
    // lies within one argument.
    std::string line = testing::readFile(process.path() / "cmdline");
    if (line.find(text) != std::string::npos) found.push_back(process.path().string() + ": " + line);
  }
  return found;
}

TEST_F(TrayTest, FetchesHoldAtMostTheLimitAndKeepTheirAddressOffCommandLines) {
  // The server is declared before the menulet, so it outlives the process whose requests it holds.
  FeedServer feeds;
  const std::string marker = "key-5f0c29e1";
  const Json entries = {
      entry(
          "E ?", "apiget",
          api({.url = feeds.Url("/endless"), .interval = 300, .name = "E {{v}}", .dtype = "none", .showErrors = true}),
          11),
      entry("S ?", "apiget", api({.url = feeds.Url("/slow/?key=" + marker), .name = "S {{v}}", .dtype = "none"}), 12),
  };
  const auto menulet = Show(description(entries));
  const std::string name = menulet->BusName();
  // The answer is just 50 MiB of blanks, so this note can appear only if the limit lies below
  // that. The limit of the wait is longer than usual because so much has to be read first, and the
  // interval of 300 keeps the item from fetching it again during the test.
  EXPECT_TRUE(WaitFor([&] { return client_.Note(name, 1) == "fetch failed: answer too large"; }, 60s))
      << client_.Note(name, 1);
  // The search makes sense only while the request is being held: that is when a helper process
  // given the address as an argument would be there to find.
  ASSERT_TRUE(WaitFor([&] { return feeds.Waiting() > 0; }));
  EXPECT_EQ(commandLinesHolding(marker), std::vector<std::string>{});
}

TEST_F(TrayTest, ActivatingTheIconOpensTheSettingsPage) {
  const auto menulet = Show(description({entry("Settings", "settings", nullptr, 11)}));
  const std::string name = menulet->BusName();
  ASSERT_EQ(MenuOf(name, 1).size(), 1u);
  const std::string settings = "http://127.0.0.1" + server_.portArg() + "/?t=5";

  // One at a time: a click that finds the task still opening the last one is dropped.
  std::size_t opened = 0;
  for (const char* method : {"Activate", "SecondaryActivate"}) {
    SCOPED_TRACE(method);
    ASSERT_TRUE(ws_.WaitRecordedRunsCollected());
    // An empty array means that the call succeeded and returned nothing, while null would mean
    // that it failed.
    EXPECT_EQ(client_.Call({name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", method, "ii", "10", "20"}),
              Json::array());
    ASSERT_TRUE(WaitFor([&] { return ws_.Records().size() > opened; }));
    opened = ws_.Records().size();
    EXPECT_EQ(ws_.Records().back()["args"], Json({settings}));
  }
  // The menu's own requests open nothing.
  EXPECT_EQ(client_.Call({name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu", "ii", "10", "20"}),
            Json::array());
  EXPECT_EQ(client_.Call({name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Scroll", "is", "1", "vertical"}),
            Json::array());
  // Two runs from the activations and one from the sentinel, so neither ContextMenu nor Scroll has
  // opened anything.
  EXPECT_EQ(RecordsAfterSentinel(name, 1).size(), 3u);
}

TEST_F(TrayTest, ApiCommandItemRunsWhatItBuiltAndFreezesWhenItsCommandTemplateFails) {
  // A value with spaces stays one argument.
  server_.SetFeed({200, R"({"v":"one","w":"x y"})"});
  const std::string feed = server_.Url("/feed");
  const Json entries = {
      entry("A ?", "apiget",
            api({.url = feed, .name = "A {{v}}", .command = "recorder {{v}}  {{w}}", .dtype = "command"}), 11),
      entry("B ?", "apiget",
            api({.url = feed, .name = "B {{v}}", .command = "recorder {{missing}}", .dtype = "command"}), 12),
      entry("C ?", "apiget", api({.url = feed, .name = "C {{v}}", .dtype = "nothing"}), 13),
  };
  const auto menulet = Show(description(entries));
  const std::string name = menulet->BusName();
  ASSERT_TRUE(WaitFor([&] {
    return client_.Menu(name) ==
           std::vector<MenuRow>{{1, "standard", "A one"}, {2, "standard", "B one"}, {3, "standard", "C one"}};
  })) << ::testing::PrintToString(client_.Menu(name));

  EXPECT_EQ(client_.Click(name, 1).code, 0);
  ASSERT_TRUE(WaitFor([&] { return ws_.Records().size() == 1; }));
  // The template is split at single spaces before its values go in. "recorder {{v}}  {{w}}" thus
  // gives "one", an empty argument for the double space, and "x y" in one piece.
  EXPECT_EQ(ws_.Records()[0]["args"], Json({"one", "", "x y"}));

  server_.SetFeed({200, R"({"v":"two","w":"-z \"q\""})"});
  // A and C show that the new answer has been fetched. B is left out of the wait because it is
  // expected to stay behind.
  EXPECT_TRUE(WaitFor([&] { return client_.Label(name, 1) == "A two" && client_.Label(name, 3) == "C two"; }));
  std::this_thread::sleep_for(2500ms);  // B would have had two more cycles by now
  // B's title was filled from its first answer, but its command asks for a key that isn't there,
  // so the item keeps that title from then on.
  EXPECT_EQ(client_.Label(name, 2), "B one");

  // B never built a command, C has no action; A runs the newest one.
  EXPECT_EQ(client_.Click(name, 2).code, 0);
  EXPECT_EQ(client_.Click(name, 3).code, 0);
  const auto records = RecordsAfterSentinel(name, 1);
  ASSERT_EQ(records.size(), 2u);
  // The second run uses the values fetched last. The leading dash and the quotes are part of a
  // value and don't split or change the argument.
  EXPECT_EQ(records[1]["args"], Json({"two", "", "-z \"q\""}));
}

TEST_F(TrayTest, ApiAddressItemOpensWebAddressesAndTheSchemeItsTemplateWrites) {
  server_.SetFeed({200, R"({"n":"1","file":"file:///etc/passwd","page":"example.org/a b","id":"7 8"})"});
  const std::string feed = server_.Url("/feed");
  const auto item = [&](const std::string& title, const std::string& address, int id) {
    return entry(title + " ?", "apiget",
                 api({.url = feed, .name = title + " {{n}}", .address = address, .dtype = "openurl"}), id);
  };
  const Json entries = {item("Fetched file", "{{file}}", 11), item("Spaced page", "{{page}}", 12),
                        item("Own scheme", "myhandler://open/{{id}}", 13)};
  const auto menulet = Show(description(entries));
  const std::string name = menulet->BusName();
  // Each item fetches on its own; an address exists only once its item has fetched.
  ASSERT_TRUE(WaitFor([&] {
    return client_.Label(name, 1) == "Fetched file 1" && client_.Label(name, 2) == "Spaced page 1" &&
           client_.Label(name, 3) == "Own scheme 1";
  })) << client_.Label(name, 1);

  EXPECT_EQ(client_.Click(name, 1).code, 0);
  const auto records = RecordsAfterSentinel(name, 2);
  // One record in all: the sentinel's, with the blank in the page's address written as %20. The
  // click on the first line has left none.
  EXPECT_EQ(byArgs(records), byArgs({{{"name", "xdg-open"}, {"args", {"http://example.org/a%20b"}}}}));

  EXPECT_EQ(client_.Click(name, 3).code, 0);
  ASSERT_TRUE(WaitFor([&] { return ws_.Records().size() == 2; }));
  EXPECT_EQ(ws_.Records().back()["args"], Json({"myhandler://open/7%208"}));
}

// A node of GetLayout and what it holds, one line each, indented by depth: its id, its label
// (or "separator"), and ">" when it opens a submenu.
std::vector<std::string> outline(const Json& node, const std::string& indent = "") {
  // A node is the triple of id, properties and children. Each child comes wrapped in a variant, so
  // the recursion goes through its "data" member.
  const auto& props = node[1];
  std::string text = indent + std::to_string(node[0].get<int>());
  // The label is optional: the root has none, and its line is then just "0 >".
  if (props.contains("label")) text += " " + props["label"]["data"].get<std::string>();
  if (props.contains("type") && props["type"]["data"] == "separator") text += " separator";
  if (props.contains("children-display") && props["children-display"]["data"] == "submenu") text += " >";
  std::vector<std::string> lines{text};
  for (const auto& child : node[2]) {
    const auto inner = outline(child["data"], indent + "  ");
    lines.insert(lines.end(), inner.begin(), inner.end());
  }
  return lines;
}

// Ids are given depth first, a submenu's lines right after the line that opens it. Tools is 2, its
// lines are 3, 4 and 7, Deeper's own lines are 5 and 6, and Last gets 8.
TEST_F(TrayTest, SubmenusHoldTheirLinesWhichWorkAsAtTheTopLevel) {
  server_.SetFeed({200, R"({"v":"one"})"});
  const Json deeper = {
      entry("Weather ?", "apiget",
            api({.url = server_.Url("/feed"), .name = "Weather {{v}}", .dtype = "none", .inPanel = true}), 15),
      entry("Site", "openurl", location("example.org/deep"), 16),
  };
  const Json tools = {
      entry("Run", "command", {{"command", "recorder -n  x;y 'a b'"}}, 13),
      entry("Deeper", "submenu", {{"entries", deeper}}, 14),
      separator(17),
  };
  const Json entries = {
      entry("Settings", "settings", nullptr, 11),
      entry("Tools", "submenu", {{"entries", tools}}, 12),
      entry("Last", "openurl", location("example.org/last"), 18),
  };
  const auto menulet = Show(description(entries));
  const std::string name = menulet->BusName();
  const auto layout = [&](const std::string& parent, const std::string& depth) {
    const auto data =
        client_.Call({name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", "iias", parent, depth, "0"});
    // A good answer holds the revision and the node. For an unknown parent the call fails, and the
    // empty list stands for that.
    return data.is_array() && data.size() == 2 ? outline(data[1]) : std::vector<std::string>{};
  };

  const std::vector<std::string> whole = {
      "0 >",          "  1 Settings",    "  2 Tools >", "    3 Run", "    4 Deeper >", "      5 Weather one",
      "      6 Site", "    7 separator", "  8 Last",
  };
  EXPECT_TRUE(WaitFor([&] { return layout("0", "-1") == whole; })) << ::testing::PrintToString(layout("0", "-1"));
  // An entry marked for the panel counts however deep it lies, here two submenus down.
  EXPECT_EQ(client_.ItemProperty(name, "XAyatanaLabel")["data"], "Weather one");
  // A nested parent and the depth asked for: the node, with its children, or alone.
  EXPECT_EQ(layout("2", "1"), (std::vector<std::string>{"2 Tools >", "  3 Run", "  4 Deeper >", "  7 separator"}));
  EXPECT_EQ(layout("4", "-1"), (std::vector<std::string>{"4 Deeper >", "  5 Weather one", "  6 Site"}));
  EXPECT_EQ(layout("4", "0"), (std::vector<std::string>{"4 Deeper >"}));
  // The root itself and its three direct lines. Depth 1 leaves out what the submenu holds.
  EXPECT_EQ(layout("0", "1").size(), 4u);
  EXPECT_TRUE(layout("99", "-1").empty());

  Json label = Json::object();
  label["label"] = {{"type", "s"}, {"data", "Site"}};
  Json submenu = Json::object();
  submenu["label"] = {{"type", "s"}, {"data", "Deeper"}};
  submenu["children-display"] = {{"type", "s"}, {"data", "submenu"}};
  // Two ids and two property names are asked for. The pairs come in the order asked, 6 before 4,
  // and a property that a line lacks is left out, so Site brings only its label.
  EXPECT_EQ(client_.Call({name, "/MenuBar", "com.canonical.dbusmenu", "GetGroupProperties", "aias", "2", "6", "4", "2",
                          "label", "children-display"}),
            Json::array({Json::array({Json::array({6, label}), Json::array({4, submenu})})}));

  Child monitor({.argv = {"gdbus", "monitor", "--session", "--dest", name}, .env = bus_.env(), .errorsInOutput = true});
  ASSERT_TRUE(WaitFor([&] { return monitor.Output().find("Monitoring") != std::string::npos; }));
  server_.SetFeed({200, R"({"v":"two"})"});
  EXPECT_TRUE(WaitFor([&] { return monitor.Output().find("'Weather two'") != std::string::npos; })) << monitor.Output();
  // The signal must name the nested line by its own id, 5, and not the submenu it lies in.
  EXPECT_NE(monitor.Output().find("ItemsPropertiesUpdated ([(5, {'label': <'Weather two'>"), std::string::npos)
      << monitor.Output();
  EXPECT_EQ(layout("4", "1")[1], "  5 Weather two");

  // The lines inside act as at the top level; clicks on the lines that open submenus do nothing.
  EXPECT_EQ(client_.Click(name, 3).code, 0);
  ASSERT_TRUE(WaitFor([&] { return ws_.Records().size() == 1; }));
  // Quotes have no meaning when a command is split, so 'a b' falls into two arguments, and the
  // double space gives an empty one.
  EXPECT_EQ(ws_.Records()[0]["args"], Json({"-n", "", "x;y", "'a", "b'"}));
  EXPECT_EQ(client_.Click(name, 2).code, 0);
  EXPECT_EQ(client_.Click(name, 4).code, 0);
  const auto records = RecordsAfterSentinel(name, 6);
  // One record from Run and one from Site, the sentinel, so the two lines that open submenus
  // started nothing.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]["args"], Json({"http://example.org/deep"}));
}

// Every case is a process of its own, all waiting for their first check at the same time.
TEST_F(TrayTest, LivenessCheckDecidesWhenTheProcessEnds) {
  struct Case {
    const char* name;
    LocalServer::Answer key;
    bool serverGoes;
    bool serverSilent;  // through one check and into the next, then answering again
    bool withoutBus;
    bool ends;
  };
  // The process is to end on two grounds only: the answer "false", or a server that stays away. An
  // error page or a long silence that ends in an answer keeps it running, and a missing session
  // bus doesn't stop the check from being made.
  const Case cases[] = {
      {"the answer false", {200, "false", "text/plain"}, false, false, false, true},
      {"a server that went away", {200, "true\n", "application/json"}, true, false, false, true},
      {"no session bus, and the answer false", {200, "false", "text/plain"}, false, false, true, true},
      {"the answer true", {200, "true\n", "application/json"}, false, false, false, false},
      {"a 404 page", {404, "<html><body>404 page not found</body></html>", "text/html"}, false, false, false, false},
      {"a server silent for a while", {200, "true\n", "application/json"}, false, true, false, false},
  };
  const Json desc = description({entry("Settings", "settings", nullptr, 11)});
  std::vector<std::unique_ptr<LocalServer>> servers;
  std::vector<std::unique_ptr<Menulet>> menulets;
  for (const auto& c : cases) {
    auto& server = servers.emplace_back(std::make_unique<LocalServer>());
    server->SetDescription({200, desc.dump(), "application/json"});
    server->SetKey(c.key);
    // The address names a socket that doesn't exist. XDG_RUNTIME_DIR gets no value because the
    // session bus is also looked for in that folder.
    const Env env = c.withoutBus ? Env{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + ws_.Path("no-bus-here")},
                                       {"XDG_RUNTIME_DIR", std::nullopt}}
                                 : bus_.env();
    menulets.push_back(std::make_unique<Menulet>(ws_, env, std::vector<std::string>{server->portArg(), "5"}));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The answers are held back before the slow part of the test begins, so that the first check
    // already meets the silence.
    if (cases[i].serverSilent) servers[i]->HoldKeyAnswers(true);
    if (!cases[i].serverGoes) continue;
    // The server may go only after the item has registered. Before that the process could still be
    // fetching its description, and this would test a failed start-up instead.
    ASSERT_TRUE(watcher_.WaitRegistered(menulets[i]->BusName()));
    servers[i]->Stop();
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto& process = menulets[i]->process();
    if (cases[i].serverSilent) {
      // The second check comes only from a process that outlived the first one's time-out.
      EXPECT_TRUE(WaitFor([&] { return servers[i]->Count("/tray/key/") >= 2; }, 45s));
      servers[i]->HoldKeyAnswers(false);
    }
    if (cases[i].ends) {
      // A server gone is taken for gone after 30 s without an answer.
      EXPECT_EQ(process.WaitExit(45s), std::optional<int>(0));
    } else {
      EXPECT_TRUE(WaitFor([&] { return servers[i]->Count("/tray/key/") > 0; }, 30s));
      // A pause after the check was received, so that a process that wrongly took the answer for
      // an end has time to exit before it is looked at.
      std::this_thread::sleep_for(1s);
      EXPECT_TRUE(process.Running());
    }
    if (!cases[i].serverGoes) {
      // The path must carry the hid from the description. The server that went away is left out,
      // since it may have closed before the first check.
      const auto asked = servers[i]->Requests();
      EXPECT_NE(std::find(asked.begin(), asked.end(), std::string("/tray/key/") + kHid), asked.end());
    }
  }
}

TEST_F(TrayTest, StaysIdleAndAliveWhenStartUpStops) {
  struct Case {
    const char* name;
    bool twoArgs;
    bool colon;
    LocalServer::Answer description;
    bool fetches;
  };
  Json badIcon = description({entry("Settings", "settings", nullptr, 11)});
  badIcon["icon"]["B64"] = "not base64!";
  // The first two cases stop at their arguments and must send no request at all. The other three
  // fetch an answer they can't use. The empty description of the first two is never asked for.
  const Case cases[] = {
      {"one argument", false, true, {}, false},
      {"a port without a colon", true, false, {}, false},
      {"status 400 for an unknown host", true, true, {400, "", ""}, true},
      {"an icon that is no base64", true, true, {200, badIcon.dump(), "application/json"}, true},
      {"an HTML page", true, true, {200, "<html><body>Hi</body></html>", "text/html"}, true},
  };
  // Taken before the first process starts, so the wait further down counts from the earliest start
  // and includes the time spent launching the others and waiting for their fetches.
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<LocalServer>> servers;
  std::vector<std::unique_ptr<Menulet>> menulets;
  for (const auto& c : cases) {
    auto& server = servers.emplace_back(std::make_unique<LocalServer>());
    server->SetDescription(c.description);
    // The port goes out as ":8080" or, for the second case, as "8080", which must not be accepted.
    std::vector<std::string> args = {c.colon ? server->portArg() : std::to_string(server->port())};
    if (c.twoArgs) args.push_back("5");
    menulets.push_back(std::make_unique<Menulet>(ws_, bus_.env(), args));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].fetches) {
      EXPECT_TRUE(WaitFor([&] { return servers[i]->Count("/tray/") > 0; })) << cases[i].name;
    }
  }
  // Past the moment a shown process would have made its first liveness check.
  std::this_thread::sleep_until(started + 12500ms);
  // Read only after the wait, so that a late registration would be in the list too.
  const auto registered = watcher_.Registrations();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_TRUE(menulets[i]->process().Running());
    EXPECT_EQ(servers[i]->Count("/tray/key/"), 0);
    if (!cases[i].fetches) {
      EXPECT_TRUE(servers[i]->Requests().empty());
    }
    EXPECT_EQ(std::count(registered.begin(), registered.end(), menulets[i]->BusName()), 0);
  }
}

// The first start's tray (the default host of a new configuration, as the stand-in server
// serves it), read by a host the moment each start registers its item. What it finds then is
// the whole item, its text and its menu, not what the item holds before its description is
// in; and Id and Menu, read again each by itself, come announced before the answer, which
// keeps GNOME Shell's host from dropping an item it lost its copies of.
TEST_F(TrayBase, EveryFirstStartShowsTheWholeItemToAHostReadingAtOnce) {
  // This test builds on TrayBase because its watcher has to read the items itself, and a second
  // one on the same bus would get in its way.
  Watcher watcher(bus_, true);
  Child stub({.argv = {TRAY_STUB_SERVER}});
  // The stub prints "port" and the number on one line. Waiting for the line's end makes sure that
  // the number isn't cut short.
  ASSERT_TRUE(WaitFor([&] { return stub.Output().find('\n') != std::string::npos; })) << stub.Errors();
  const int port = std::stoi(stub.Output().substr(std::string("port ").size()));
  const auto answer = httplib::Client("127.0.0.1", port).Get("/tray/5");
  ASSERT_TRUE(answer);
  // The expected values are taken from the very description the menulets will get, so the test
  // needs no change when the stub serves other entries.
  const Json desc = Json::parse(answer->body);

  Json want = {{"Category", "ApplicationStatus"},
               {"Id", "orvane-tray-5"},
               {"Status", "Active"},
               {"Title", desc["tooltip"]},
               {"ToolTip", desc["tooltip"]},
               {"XAyatanaLabel", desc["show_name"] == true ? desc["name"] : Json("")},
               {"ItemIsMenu", true},
               {"Menu", "/MenuBar"},
               {"icons", true},
               {"menu", Json::array()},
               {"announced", {"Id", "Menu"}}};
  // An API line's label is its live title, which its first fetch may have changed already.
  for (const auto& entry : desc["tentries"]) {
    const auto& kind = entry["dtype"];
    // Null marks a label that is not compared. A separator is reported as "-", and other lines
    // must show their entry's name.
    want["menu"].push_back(kind == "separator" ? Json("-") : kind == "apiget" ? Json() : entry["name"]);
  }
  const auto seen = [&](const Json& read) {
    // A failed read is handed back as it is. It holds an "error" member, so it can't equal what is
    // wanted and is counted as a miss.
    if (read.contains("error")) return read;
    Json out;
    for (const auto& [name, value] : want.items()) {
      // A property that wasn't read is left out of the result, which makes the comparison fail
      // instead of passing over it.
      if (read["properties"].contains(name)) out[name] = read["properties"][name];
    }
    // The number of images depends on the icon, so it is reduced to whether there are any.
    out["icons"] = read["properties"].value("IconPixmap", 0) > 0;
    out["menu"] = read["menu"];
    out["announced"] = read["announced"];
    // Labels marked null are blanked in what was read as well. Both bounds are needed because an
    // incomplete menu may have fewer lines, and the difference in length then fails the comparison
    // by itself.
    for (std::size_t i = 0; i < want["menu"].size() && i < out["menu"].size(); ++i) {
      if (want["menu"][i].is_null()) out["menu"][i] = nullptr;
    }
    return out;
  };

  // Ten at a time: fifty at once are more than the stand-in server answers in time.
  constexpr std::size_t kStarts = 50;
  constexpr std::size_t kAtOnce = 10;
  std::vector<std::unique_ptr<Menulet>> menulets;
  while (menulets.size() < kStarts) {
    for (std::size_t i = 0; i < kAtOnce; ++i) {
      menulets.push_back(
          std::make_unique<Menulet>(ws_, bus_.env(), std::vector<std::string>{":" + std::to_string(port), "5"}));
    }
    // Each round waits until as many reads have come in as there are menulets, so five rounds of
    // ten make up the fifty. Earlier menulets keep running, so the later ones start beside them.
    ASSERT_TRUE(WaitFor([&] { return watcher.Reads().size() >= menulets.size(); })) << watcher.Reads().size();
  }
  const auto reads = watcher.Reads();
  // Exactly fifty reads also means that no item registered twice.
  EXPECT_EQ(reads.size(), kStarts);
  const auto partial = std::find_if(reads.begin(), reads.end(), [&](const Json& read) { return seen(read) != want; });
  EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [&](const Json& read) { return seen(read) != want; }), 0)
      << (partial != reads.end() ? "the first: " + partial->dump() + "\nwanted: " + want.dump() : "");
}

// An empty type that gives its test a name of its own, on a bus where nobody watches until the
// test starts a watcher.
class TrayWithoutWatcher : public TrayBase {};

TEST_F(TrayWithoutWatcher, RegistersWhenAWatcherAppearsAndAgainAfterItRestarts) {
  server_.SetDescription({200, description({entry("Settings", "settings", nullptr, 11)}).dump(), "application/json"});
  // The process is started directly because Show belongs to TrayTest and waits for a registration
  // that can't come here.
  Menulet menulet(ws_, bus_.env(), {server_.portArg(), "5"});
  // Nobody to tell, but the item and its menu are up all the same.
  EXPECT_EQ(MenuOf(menulet.BusName(), 1), (std::vector<MenuRow>{{1, "standard", "Settings"}}));

  Watcher first(bus_);
  EXPECT_TRUE(first.WaitRegistered(menulet.BusName()));
  first.Stop();
  // The second watcher starts with an empty list, so the name can be in it only if the running
  // process registered anew after the first one was killed.
  Watcher second(bus_);
  EXPECT_TRUE(second.WaitRegistered(menulet.BusName()));
  EXPECT_TRUE(menulet.process().Running());
  // After two registrations, one click must still lead to one action.
  EXPECT_EQ(client_.Click(menulet.BusName(), 1).code, 0);
  EXPECT_TRUE(WaitFor([&] { return ws_.Records().size() == 1; }));
}

}  // namespace
}  // namespace orvane::traytest
