// Adding, changing and removing tray hosts through the real server.
#include <gtest/gtest.h>

#include <signal.h>

#include "api/forms.h"

namespace orvane::testing {
namespace {

// Two hosts that never start by themselves; the highest id is 7.
constexpr std::string_view kTwoHosts =
    R"({"local_port":28100,"tray_hosts":{)"
    R"("5":{"icon":{"IsDefault":true,"Defaultname":"kestrel","B64":""},"name":"Five","id":5,"auto_start":false,)"
    R"("tentries":[{"name":"Open","dtype":"openurl","tooltip":"","data":{"location":"https://example.org/"},"id":11}]},)"
    R"("7":{"icon":{"IsDefault":true,"Defaultname":"brick","B64":""},"name":"Seven","id":7,"auto_start":false}}})";

// Asks the server for its icon list, so one must be running. A name that is not in the list gives
// null, and turning that into a string throws, which fails the test.
std::string builtInB64(const std::string& name) { return jsonOf(get(kPort, "/icons/"))[name]; }

// Fetches the host again on each call, which lets eventually poll it for a change.
nlohmann::json host(int id) { return jsonOf(get(kPort, "/tray/" + std::to_string(id))); }

// The order of the fields matters: tests overwrite ShowName, AutoStart and Icontype by their
// positions 2, 3 and 4, so a further field belongs at the end.
Fields builtIn(const std::string& name, const std::string& icon = "brick") {
  return {{"Name", name}, {"Tooltip", "tip of " + name}, {"ShowName", "true"}, {"AutoStart", "false"},
          {"Icontype", "default"}, {"IconDefault", icon}};
}

TEST(HostAdd, AnswersTheNewDescriptionWithOneSettingsEntry) {
  Orvane orvane;
  orvane.writeSettings(kTwoHosts);
  auto server = orvane.startServing();

  const Answer added = postForm("/trays/add", builtIn("Eight"));
  EXPECT_EQ(added.status, 200);
  EXPECT_EQ(added.contentType, "application/json; charset=UTF-8");
  // The highest loaded id is 7, so the new host gets 8. The B64 text is filled in by the server,
  // as the form sends just the icon's name.
  const nlohmann::json expected = {
      {"icon", {{"IsDefault", true}, {"Defaultname", "brick"}, {"B64", builtInB64("brick")}}},
      {"name", "Eight"},
      {"tooltip", "tip of Eight"},
      {"tentries", {{{"name", "Settings"}, {"dtype", "settings"}, {"tooltip", ""}, {"data", {{"location", ""}}}, {"id", 0}}}},
      {"show_name", true},
      {"id", 8},
      {"has_new_version", false},
      {"hid", ""}};
  EXPECT_EQ(jsonOf(added), expected);  // no "restartrequired", "state" or "auto_start"
  EXPECT_EQ(added.body.back(), '\n');

  // Reading the host back gives the members that the answer to the add leaves out. State 0 goes
  // with AutoStart being false: nothing was started.
  const auto stored = host(8);
  EXPECT_EQ(stored["restartrequired"], true);
  EXPECT_EQ(stored["state"], 0);
  EXPECT_EQ(stored["auto_start"], false);
  // The file is read as well, because a right answer alone would not show that the host was saved.
  // Hosts are keyed there by their id as text.
  const auto file = nlohmann::json::parse(readFile(orvane.settingsFile()));
  EXPECT_EQ(file["tray_hosts"]["8"]["name"], "Eight");
}

TEST(HostAdd, IdsGrowFromTheHighestLoadedAndAreNotHandedOutAgain) {
  Orvane orvane;
  orvane.writeSettings(kTwoHosts);
  auto server = orvane.startServing();
  EXPECT_EQ(jsonOf(postForm("/trays/add", builtIn("a")))["id"], 8);
  EXPECT_EQ(jsonOf(postForm("/trays/add", builtIn("b")))["id"], 9);
  // A delete that worked answers an empty JSON string and a newline.
  EXPECT_EQ(postForm("/tray/delete", {{"Target", "9"}}).body, "\"\"\n");
  // With 9 deleted the highest id present is 8 again. Getting 10 and not 9 shows that the next id
  // does not come from the hosts that are left.
  EXPECT_EQ(jsonOf(postForm("/trays/add", builtIn("c")))["id"], 10);
}

TEST(HostAdd, AnyIconTypeButCustomChoosesABuiltInIcon) {
  Orvane orvane;
  orvane.writeSettings(kTwoHosts);
  auto server = orvane.startServing();
  // The word is matched exactly: "Custom" with a capital takes the built-in way, as do an empty
  // type and an unknown one.
  for (const std::string type : {"", "default", "Custom", "upload"}) {
    SCOPED_TRACE(type);
    Fields form = builtIn("x", "glass");
    // Position 4 in builtIn is Icontype.
    form[4].second = type;
    const auto icon = jsonOf(postForm("/trays/add", form))["icon"];
    EXPECT_EQ(icon["IsDefault"], true);
    EXPECT_EQ(icon["Defaultname"], "glass");
  }
}

TEST(HostAdd, ReadsAJsonBodyByItsJsonNames) {
  Orvane orvane;
  orvane.writeSettings(kTwoHosts);
  auto server = orvane.startServing();
  // In JSON the icon type is called icon and the built-in name icondef, where the form has
  // Icontype and IconDefault.
  const Answer added = post(kPort, "/trays/add",
                            R"({"name":"J","tooltip":"t","show_name":true,"auto_start":false,"icon":"default","icondef":"user"})",
                            "application/json");
  EXPECT_EQ(jsonOf(added)["show_name"], true);
  EXPECT_EQ(jsonOf(added)["icon"]["Defaultname"], "user");
  const Answer edited = post(kPort, "/tray/edit", R"({"targethost":8,"name":"K","icon":"default","icondef":"focus"})",
                             "application/json");
  EXPECT_EQ(jsonOf(edited)["name"], "K");
  // The edit did not send show_name, and the value went from true to false: a flag left out counts
  // as off and does not keep its old value.
  EXPECT_EQ(jsonOf(edited)["show_name"], false);
  EXPECT_EQ(jsonOf(edited)["icon"]["Defaultname"], "focus");
}

TEST(HostAdd, WithAutomaticStartRunsTheTrayAndDeletingItStopsIt) {
  Orvane orvane;
  orvane.writeSettings(kTwoHosts);
  auto server = orvane.startServing();
  Fields form = builtIn("Runner");
  // Position 3 in builtIn is AutoStart.
  form[3].second = "true";
  const auto added = jsonOf(postForm("/trays/add", form));
  EXPECT_EQ(added["hid"].get<std::string>().size(), 4u);  // the run began before the answer
  // The tray may come up after the answer, so its state is polled. restartrequired is false here,
  // unlike for a host that was added without a start.
  ASSERT_TRUE(eventually([] { return host(8)["state"] == 2 && host(8)["restartrequired"] == false; }));
  ASSERT_TRUE(eventually([&] { return !orvane.trayStarts().empty(); }));
  // The wait above is needed first, since back() on an empty container is undefined. The last
  // start recorded is read as the process id.
  const int pid = std::stoi(orvane.trayStarts().back());
  // Kept before the delete, because the host can no longer be read afterwards.
  const std::string hid = host(8)["hid"];
  EXPECT_EQ(get(kPort, "/tray/key/" + hid).body, "true\n");

  EXPECT_EQ(postForm("/tray/delete", {{"Target", "8"}}).body, "\"\"\n");
  // The bodies are compared exactly: true ends in a newline and false does not.
  EXPECT_EQ(get(kPort, "/tray/key/" + hid).body, "false");
  EXPECT_EQ(get(kPort, "/tray/8").status, 400);
  // Signal 0 sends nothing and just tests whether the process exists, so kill fails once it is
  // gone. The process may outlive the answer to the delete for a moment, hence the polling.
  EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; }));
  EXPECT_FALSE(nlohmann::json::parse(readFile(orvane.settingsFile()))["tray_hosts"].contains("8"));
}

TEST(HostEdit, ChangesTheHostButNotItsEntriesNorItsRunningProcess) {
  Orvane orvane;
  orvane.writeSettings(kTwoHosts);
  auto server = orvane.startServing();
  get(kPort, "/tray/action/start/5");
  ASSERT_TRUE(eventually([] { return host(5)["state"] == 2; }));
  // Taken once the tray runs, so that hid belongs to the live run and can be compared after the
  // edit.
  const auto before = host(5);

  Fields form = builtIn("Renamed", "align");
  // Appended at the end, so ShowName stays at position 2 for the next line.
  form.emplace_back("TargetID", "5");
  form[2].second = "false";  // ShowName
  const Answer edited = postForm("/tray/edit", form);
  const auto answer = jsonOf(edited);
  EXPECT_EQ(answer["name"], "Renamed");
  EXPECT_EQ(answer["tooltip"], "tip of Renamed");
  EXPECT_EQ(answer["show_name"], false);
  EXPECT_EQ(answer["icon"]["Defaultname"], "align");
  EXPECT_EQ(answer["icon"]["B64"], builtInB64("align"));
  // The form carries no entries, yet entry 11 from the settings has to survive the edit.
  EXPECT_EQ(answer["tentries"], before["tentries"]);
  EXPECT_EQ(answer["hid"], before["hid"]);
  EXPECT_FALSE(answer.contains("state"));

  const auto after = host(5);
  EXPECT_EQ(after["state"], 2);
  // The run goes on under its old key while the stored host has changed, and restartrequired
  // reports that difference.
  EXPECT_EQ(after["restartrequired"], true);
  EXPECT_EQ(get(kPort, "/tray/key/" + before["hid"].get<std::string>()).body, "true\n");
  EXPECT_EQ(nlohmann::json::parse(readFile(orvane.settingsFile()))["tray_hosts"]["5"]["name"], "Renamed");

  // The manager now writes into the changed record: a stop shows there.
  get(kPort, "/tray/action/stop/5");
  // If the edit put a new record in place and the manager kept writing to the old one, state 2 and
  // the old hid would stay here for good.
  EXPECT_TRUE(eventually([] { return host(5)["state"] == 0 && host(5)["hid"] == ""; }));
}

TEST(HostIconText, IsStoredWhileOnAndLeftOutWhileOff) {
  Orvane orvane;
  orvane.writeSettings(kTwoHosts);
  auto server = orvane.startServing();
  // Reads the file again on each call, so it shows what the latest request saved.
  const auto stored = [&] { return nlohmann::json::parse(readFile(orvane.settingsFile()))["tray_hosts"]["8"]; };

  Fields form = builtIn("Value");
  form.emplace_back("IconText", "true");
  EXPECT_EQ(jsonOf(postForm("/trays/add", form))["icon_text"], true);
  EXPECT_EQ(stored()["icon_text"], true);
  EXPECT_EQ(host(8)["icon_text"], true);  // what the tray process reads

  // IconText is still the last field at this point; it has to be changed before TargetID is
  // appended, or back() would be the wrong field.
  form.back().second = "false";
  form.emplace_back("TargetID", "8");
  EXPECT_FALSE(jsonOf(postForm("/tray/edit", form)).contains("icon_text"));
  EXPECT_FALSE(stored().contains("icon_text"));

  // No icon type is sent here, and the edit is still accepted with the built-in icon named by
  // icondef.
  const Answer json =
      post(kPort, "/tray/edit", R"({"targethost":8,"name":"J","icondef":"user","icon_text":true})", "application/json");
  EXPECT_EQ(jsonOf(json)["icon_text"], true);
}

// A plugin host draws its text by default where it fits, so for it off is what is stored.
TEST(HostIconText, APluginHostStoresOffAndLeavesOutOn) {
  Orvane orvane;
  orvane.writeSettings(R"({"local_port":28100,"tray_hosts":{"8":{"icon":{"IsDefault":true,"Defaultname":"kestrel",)"
                       R"("B64":""},"name":"P","id":8,"auto_start":false,"plugin":"p.10s.sh"}}})");
  auto server = orvane.startServing();
  const auto stored = [&] { return nlohmann::json::parse(readFile(orvane.settingsFile()))["tray_hosts"]["8"]; };

  Fields form = builtIn("P");
  form.emplace_back("TargetID", "8");
  // Appended after TargetID, so that back() below reaches IconText.
  form.emplace_back("IconText", "false");
  EXPECT_EQ(jsonOf(postForm("/tray/edit", form))["icon_text"], false);
  EXPECT_EQ(stored()["icon_text"], false);
  form.back().second = "true";
  EXPECT_FALSE(jsonOf(postForm("/tray/edit", form)).contains("icon_text"));
  EXPECT_FALSE(stored().contains("icon_text"));
  // The form has no field for the plugin, so its name can only have come from the stored host.
  EXPECT_EQ(stored()["plugin"], "p.10s.sh");
}

// Deliberately unlike the plain rule: "custom" without a new upload keeps the host's upload,
// since the page cannot name an icon uploaded in an earlier session.
TEST(HostIcons, AnUploadedIconStaysThroughAnEditWithoutANewUpload) {
  Orvane orvane;
  orvane.writeSettings(kTwoHosts);
  auto server = orvane.startServing();
  // Put together by hand, since multipartBody writes text fields without a filename or a content
  // type.
  const std::string upload = "--" + kBoundary +
                             "\r\nContent-Disposition: form-data; name=\"icon\"; filename=\"mine.ico\"\r\n"
                             "Content-Type: image/x-icon\r\n\r\n" +
                             sourceFile("src/common/icons/glass.ico") + "\r\n--" + kBoundary + "--\r\n";
  const auto uploaded = jsonOf(post(kPort, "/icons/add", upload, "multipart/form-data; boundary=" + kBoundary));
  // The first upload of a new server gets id 1. The form below names it by that number, so the
  // test stops here if it differs.
  ASSERT_EQ(uploaded["ID"], 1);

  const Fields custom{{"Name", "Mine"}, {"Icontype", "custom"}, {"IconID", "1"}, {"AutoStart", "false"}};
  const auto added = jsonOf(postForm("/trays/add", custom));
  // For an upload Defaultname is empty, and B64 is the same text that the upload answered.
  EXPECT_EQ(added["icon"], nlohmann::json({{"IsDefault", false}, {"Defaultname", ""}, {"B64", uploaded["B64"]}}));

  // Uploads are numbered from 1, so IconID 0 names none of them. Together with "custom" it leaves
  // the host's own upload in place.
  const auto edited = jsonOf(postForm("/tray/edit", {{"TargetID", "8"}, {"Name", "Still mine"}, {"Icontype", "custom"},
                                                      {"IconID", "0"}}));
  EXPECT_EQ(edited["name"], "Still mine");
  EXPECT_EQ(edited["icon"], added["icon"]);
  EXPECT_EQ(host(8)["icon"], added["icon"]);
}

// One form sent to one route. The error is the bare message, which jerror turns into the whole
// body.
struct Refusal {
  const char* route;
  Fields form;
  std::string error;
};

TEST(HostRefusals, AnswerTheirMessageAndChangeNothing) {
  Orvane orvane;
  orvane.writeSettings(kTwoHosts);
  auto server = orvane.startServing();
  // Some cases also fix which check wins. Target 99 with custom icon 0 gets the host message,
  // although the same icon choice on host 5 gets the icon message. For deletes, -3 is a number but
  // is refused like a missing target, while 99 is a possible id that no host has. "Brick" shows
  // that icon names are matched with their case.
  const std::vector<Refusal> cases{
      {"/trays/add", {{"Name", "x"}, {"ShowName", "maybe"}, {"IconDefault", "brick"}}, "failed to bind data"},
      {"/trays/add", {{"Name", "x"}, {"IconText", "maybe"}, {"IconDefault", "brick"}}, "failed to bind data"},
      {"/trays/add", {{"Name", "x"}, {"Icontype", "custom"}, {"IconID", "one"}}, "failed to bind data"},
      {"/trays/add", {{"Name", "x"}, {"Icontype", "custom"}, {"IconID", "0"}}, "please check your icon settings"},
      {"/trays/add", {{"Name", "x"}, {"Icontype", "custom"}, {"IconID", "99"}}, "please check your icon settings"},
      {"/trays/add", {{"Name", "x"}, {"Icontype", "default"}, {"IconDefault", "nosuch"}}, "invalid default icon value"},
      {"/trays/add", {{"Name", "x"}, {"Icontype", "default"}}, "invalid default icon value"},
      {"/tray/edit", {{"TargetID", "five"}, {"IconDefault", "brick"}}, "failed to bind data"},
      {"/tray/edit", {{"TargetID", "5"}, {"Icontype", "custom"}, {"IconID", "99"}}, "please check your icon settings"},
      // Host 5 has a built-in icon: there is no upload of its own to keep.
      {"/tray/edit", {{"TargetID", "5"}, {"Icontype", "custom"}, {"IconID", "0"}}, "please check your icon settings"},
      {"/tray/edit", {{"TargetID", "5"}, {"IconDefault", "Brick"}}, "invalid default icon value"},
      {"/tray/edit", {{"TargetID", "99"}, {"IconDefault", "brick"}}, "invalid host target"},
      {"/tray/edit", {{"TargetID", "99"}, {"Icontype", "custom"}, {"IconID", "0"}}, "invalid host target"},
      {"/tray/edit", {{"Name", "no target"}, {"IconDefault", "brick"}}, "invalid host target"},
      {"/tray/delete", {{"Target", "abc"}}, "Target: parsing \"abc\": invalid syntax"},
      {"/tray/delete", {{"Name", "no target"}}, "invalid target"},
      {"/tray/delete", {{"Target", "-3"}}, "invalid target"},
      {"/tray/delete", {{"Target", "99"}}, "no such target host"},
  };
  // A first change makes the file exist, so that every refusal is compared with it.
  ASSERT_EQ(jsonOf(postForm("/trays/add", builtIn("Eight")))["id"], 8);
  const Snapshot before = snapshot(orvane);
  for (const auto& c : cases) {
    // Many cases share a route, so the form is added to tell them apart when one fails.
    SCOPED_TRACE(std::string(c.route) + " " + multipartBody(c.form));
    const Answer a = postForm(c.route, c.form);
    // These refusals come with status 200 like a success, so the error in the body is what sets
    // them apart.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, jerror(c.error));
    // Compared after each case and not once at the end, so a change is reported with the form that
    // caused it.
    EXPECT_EQ(snapshot(orvane), before);
  }
  // Refused adds drew no id.
  EXPECT_EQ(jsonOf(postForm("/trays/add", builtIn("Nine")))["id"], 9);
}

}  // namespace
}  // namespace orvane::testing
