// Adding, changing, moving and deleting menu entries through the real server.
#include <gtest/gtest.h>

#include "api/forms.h"

namespace orvane::testing {
namespace {

// Host 5 with the entry a new host gets (id 0) and a separator; it never starts by itself.
constexpr std::string_view kHost =
    R"({"local_port":28100,"tray_hosts":{"5":{"name":"Menu","id":5,"auto_start":false,"tentries":[)"
    R"({"name":"Settings","dtype":"settings","tooltip":"","data":{"location":""},"id":0},)"
    R"({"name":"","dtype":"separator","tooltip":"","data":null,"id":3}]}}})";

// Asks the server anew at each call, so a check made after a change sees that change. Nothing is
// cached between calls.
nlohmann::json host5() { return jsonOf(get(kPort, "/tray/5")); }

std::vector<std::int64_t> entryIds() {
  std::vector<std::int64_t> ids;
  // Kept in a variable on purpose: looping over host5()["tentries"] directly would leave the loop
  // with a reference into a temporary that is already gone.
  const auto host = host5();
  for (const auto& e : host["tentries"]) ids.push_back(e["id"]);
  return ids;
}

// One request and the answer it must give. The entry is compared as a whole, so a member too many
// fails just like a missing or wrong one.
struct Added {
  const char* route;
  Fields form;
  nlohmann::json entry;
};

// Sends every kind of entry in turn to one host and follows each through three places: the answer
// to the request, the host as the server reports it and the settings file.
TEST(EntryAdd, EachKindGoesToTheEndWithTheNextIdAndMarksTheHost) {
  Orvane orvane;
  orvane.writeSettings(kHost);
  auto server = orvane.startServing();
  // Checked before the first request, so that the true expected at the end can only come from the
  // additions.
  ASSERT_EQ(host5()["restartrequired"], false);
  // The order of the rows matters. The host starts with the ids 0 and 3, the first new entry gets
  // 11 and each row one more, up to 19, so a row put in between shifts the ids after it. A
  // placeholder with no value yet shows as "?" in the name and tooltip, while the template keeps
  // the text as sent. An interval left out is stored as 0.
  const std::vector<Added> cases{
      {"/tray/entry/add/openurl",
       {{"TargetHost", "5"}, {"Name", "Site"}, {"Tooltip", "t"}, {"Location", "https://example.org/"}},
       {{"name", "Site"}, {"dtype", "openurl"}, {"tooltip", "t"}, {"data", {{"location", "https://example.org/"}}}, {"id", 11}}},
      {"/tray/entry/add/openfolder",
       {{"TargetHost", "5"}, {"Name", "Tmp"}, {"Location", "/tmp"}},
       {{"name", "Tmp"}, {"dtype", "openfolder"}, {"tooltip", ""}, {"data", {{"location", "/tmp"}}}, {"id", 12}}},
      {"/tray/entry/add/command",
       {{"TargetHost", "5"}, {"Name", "\tTab"}, {"Command", "echo a & b"}},
       {{"name", "\tTab"}, {"dtype", "command"}, {"tooltip", ""}, {"data", {{"command", "echo a & b"}}}, {"id", 13}}},
      {"/tray/entry/add/settings",
       {{"TargetHost", "5"}, {"Name", "Prefs"}, {"Tooltip", "open"}},
       {{"name", "Prefs"}, {"dtype", "settings"}, {"tooltip", "open"}, {"data", nullptr}, {"id", 14}}},
      // The id and name of a separator request are not looked at.
      {"/tray/entry/add/separator",
       {{"TargetHost", "5"}, {"ID", "3"}, {"Name", "ignored"}},
       {{"name", ""}, {"dtype", "separator"}, {"tooltip", ""}, {"data", nullptr}, {"id", 15}}},
      {"/tray/entry/add/apiget",
       {{"TargetHost", "5"},
        {"Name", "Weather {{[[0]].City}}"},
        {"Tooltip", "{{[[0]].Temperature.celcius}} °C"},
        {"ApiURL", "http://127.0.0.1:28100/api/example"},
        {"DType", "command"},
        {"Command", "notify {{[[0]].City}}"},
        {"Location", "https://example.org/{{[[0]].City}}"},
        {"Interval", "45"}},
       {{"name", "Weather ?"},
        {"dtype", "apiget"},
        {"tooltip", "? °C"},
        {"data",
         {{"apiurl", "http://127.0.0.1:28100/api/example"},
          {"interval", 45},
          {"template_name", "Weather {{[[0]].City}}"},
          {"template_command", "notify {{[[0]].City}}"},
          {"template_url", "https://example.org/{{[[0]].City}}"},
          {"template_tooltip", "{{[[0]].Temperature.celcius}} °C"},
          {"dtype", "command"}}},
        {"id", 16}}},
      // The flags are stored and answered only when set.
      {"/tray/entry/add/apiget",
       {{"TargetHost", "5"},
        {"Name", "Feed"},
        {"ApiURL", "http://127.0.0.1:28100/api/example"},
        {"DType", "nothing"},
        {"Interval", "60"},
        {"InPanel", "true"},
        {"ShowErrors", "true"}},
       {{"name", "Feed"},
        {"dtype", "apiget"},
        {"tooltip", ""},
        {"data",
         {{"apiurl", "http://127.0.0.1:28100/api/example"},
          {"interval", 60},
          {"template_name", "Feed"},
          {"template_command", ""},
          {"template_url", ""},
          {"template_tooltip", ""},
          {"dtype", "nothing"},
          {"in_panel", true},
          {"show_errors", true}}},
        {"id", 17}}},
      // A command source is stored with its time-out, 10 s unless given; a url source as before.
      {"/tray/entry/add/apiget",
       {{"TargetHost", "5"},
        {"Name", "{{text}}"},
        {"DType", "nothing"},
        {"Interval", "5"},
        {"Source", "command"},
        {"SourceCommand", "/usr/bin/uptime -p"}},
       {{"name", "?"},
        {"dtype", "apiget"},
        {"tooltip", ""},
        {"data",
         {{"apiurl", ""},
          {"interval", 5},
          {"template_name", "{{text}}"},
          {"template_command", ""},
          {"template_url", ""},
          {"template_tooltip", ""},
          {"dtype", "nothing"},
          {"source", "command"},
          {"source_command", "/usr/bin/uptime -p"},
          {"timeout", 10}}},
        {"id", 18}}},
      {"/tray/entry/add/apiget",
       {{"TargetHost", "5"},
        {"Name", "Url"},
        {"DType", "nothing"},
        {"ApiURL", "http://127.0.0.1:28100/api/example"},
        {"Source", "url"},
        {"SourceCommand", "ignored"},
        {"Timeout", "20"}},
       {{"name", "Url"},
        {"dtype", "apiget"},
        {"tooltip", ""},
        {"data",
         {{"apiurl", "http://127.0.0.1:28100/api/example"},
          {"interval", 0},
          {"template_name", "Url"},
          {"template_command", ""},
          {"template_url", ""},
          {"template_tooltip", ""},
          {"dtype", "nothing"}}},
        {"id", 19}}},
  };
  // Starts with the two entries the host already has. The loop appends what each row expects, not
  // what the server answered, so the list stays independent of the server.
  nlohmann::json all = host5()["tentries"];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    const Answer a = postForm(c.route, c.form);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(jsonOf(a), c.entry);
    // The answers end in a line break, which parsing the body as JSON would not show.
    EXPECT_EQ(a.body.back(), '\n');
    all.push_back(c.entry);
  }
  // Arrays compare in order, so this also proves that each new entry went to the end and that the
  // first two stayed untouched.
  EXPECT_EQ(host5()["tentries"], all);
  EXPECT_EQ(host5()["restartrequired"], true);
  // Stored in the member order of the records, texts with <>& escaped.
  const std::string file = readFile(orvane.settingsFile());
  // Searched as raw text because parsed objects compare equal whatever the order of their members.
  // Here "apiurl", "interval" and "template_name" have to follow each other exactly.
  EXPECT_NE(file.find(R"({"apiurl":"http://127.0.0.1:28100/api/example","interval":45,"template_name":)"), std::string::npos);
  EXPECT_NE(file.find(R"({"command":"echo a \u0026 b"})"), std::string::npos);
  // The brace right after the dtype shows that flags which are not set write nothing, not even
  // false. The next search has the same place with both flags set.
  EXPECT_NE(file.find(R"("dtype":"command"},"id":16})"), std::string::npos);
  EXPECT_NE(file.find(R"("dtype":"nothing","in_panel":true,"show_errors":true},"id":17})"), std::string::npos);
  EXPECT_NE(file.find(R"("source":"command","source_command":"/usr/bin/uptime -p","timeout":10},"id":18})"),
            std::string::npos);
  // The file read back must give the same entries as the server's answer, so the escapes and the
  // order of the members change nothing in their meaning.
  EXPECT_EQ(nlohmann::json::parse(file)["tray_hosts"]["5"]["tentries"], all);
}

// An ID in the form selects an entry to change instead of adding one. Each step works on the
// result of the one before: entry 11 is first an address, then renamed, then turned into a folder.
TEST(EntryAdd, AnExistingIdIsChangedInItsPlace) {
  Orvane orvane;
  orvane.writeSettings(kHost);
  auto server = orvane.startServing();
  postForm("/tray/entry/add/openurl", {{"TargetHost", "5"}, {"Name", "Site"}, {"Location", "https://a.example/"}});
  postForm("/tray/entry/add/separator", {{"TargetHost", "5"}});
  // The two additions got 11 and 12. Entry 11 therefore has neighbours on both sides, and a change
  // that moved it to the end would show in the order.
  ASSERT_EQ(entryIds(), (std::vector<std::int64_t>{0, 3, 11, 12}));

  const auto changed = jsonOf(postForm("/tray/entry/add/openurl", {{"TargetHost", "5"}, {"ID", "11"}, {"Name", "Other"},
                                                                   {"Location", "https://b.example/"}}));
  EXPECT_EQ(changed, nlohmann::json({{"name", "Other"}, {"dtype", "openurl"}, {"tooltip", ""},
                                     {"data", {{"location", "https://b.example/"}}}, {"id", 11}}));
  EXPECT_EQ(entryIds(), (std::vector<std::int64_t>{0, 3, 11, 12}));
  // Index 2 is entry 11. The answer to the change and the stored entry have to agree in every
  // member.
  EXPECT_EQ(host5()["tentries"][2], changed);

  // The settings route changes only name and tooltip, whatever the kind.
  const auto renamed = jsonOf(postForm("/tray/entry/add/settings", {{"TargetHost", "5"}, {"ID", "11"}, {"Name", "Renamed"},
                                                                    {"Tooltip", "tip"}}));
  // The kind stays "openurl" and the data keeps its location, although the request went to the
  // settings route.
  EXPECT_EQ(renamed, nlohmann::json({{"name", "Renamed"}, {"dtype", "openurl"}, {"tooltip", "tip"},
                                     {"data", {{"location", "https://b.example/"}}}, {"id", 11}}));
  const auto settings = jsonOf(postForm("/tray/entry/add/settings", {{"TargetHost", "5"}, {"ID", "0"}, {"Name", "Prefs"}}));
  // The entry stored with the host keeps its data object with the empty location. A settings entry
  // newly added through the same route has null there instead.
  EXPECT_EQ(settings["data"], nlohmann::json({{"location", ""}}));

  // An entry of another kind sent to a typed route becomes that kind, in its place.
  const auto folder = jsonOf(postForm("/tray/entry/add/openfolder", {{"TargetHost", "5"}, {"ID", "11"}, {"Name", "Tmp"},
                                                                     {"Location", "/tmp"}}));
  // The tooltip "tip" from the step before is gone: this form has none, and a change through a
  // typed route replaces the tooltip rather than keeping it.
  EXPECT_EQ(folder, nlohmann::json({{"name", "Tmp"}, {"dtype", "openfolder"}, {"tooltip", ""},
                                    {"data", {{"location", "/tmp"}}}, {"id", 11}}));
  EXPECT_EQ(entryIds(), (std::vector<std::int64_t>{0, 3, 11, 12}));
}

// API entry data as stored, with the flags given as members of their own.
std::string apiData(std::string_view flags) {
  // Written in the member order the server uses, because the panel test searches the file for this
  // exact text. The flags go in before the closing brace and bring their own leading comma, as in
  // ,"in_panel":true.
  return std::string(R"({"apiurl":"http://127.0.0.1:28100/api/example","interval":30,"template_name":"n",)"
                     R"("template_command":"","template_url":"","template_tooltip":"","dtype":"nothing")") +
         std::string(flags) + "}";
}

// Which entries of hosts 5 and 6 are in the panel, as "host/id", in the registry and the file.
std::vector<std::string> inPanel(const nlohmann::json& hosts) {
  std::vector<std::string> found;
  // The hosts are visited in this fixed order, so the expected lists have to name host 5 before
  // host 6.
  for (const char* id : {"5", "6"}) {
    for (const auto& e : hosts[id]["tentries"]) {
      // The data of some entries is null, and value() throws on anything but an object, so the
      // kind is checked first. A flag that is absent counts as false, which is how an unset flag
      // is stored.
      if (e["data"].is_object() && e["data"].value("in_panel", false)) {
        found.push_back(std::string(id) + "/" + e["id"].dump());
      }
    }
  }
  return found;
}

// One request and the state expected after it. The steps run against the same server, so each
// builds on what the earlier ones left.
struct PanelStep {
  const char* what;
  Fields form;
  std::vector<std::string> inPanel;
  // Whether the entry 11 of host 5 still has show_errors. It tells losing the panel, which keeps
  // this flag, from an edit, which sets it anew.
  bool showErrorsOf11;
};

TEST(EntryAddApi, TakingThePanelFreesItOnTheOtherApiEntriesOfThatHostOnly) {
  Orvane orvane;
  // Both hosts have an API entry with the id 11 that holds the panel. If entries were matched by
  // id without regard to the host, the change in host 5 would show in host 6. Entry 12 is of
  // another kind and has no panel flag at all.
  orvane.writeSettings(R"({"tray_hosts":{"5":{"name":"Menu","id":5,"auto_start":false,"tentries":[)"
                       R"({"name":"a","dtype":"apiget","tooltip":"","data":)" +
                       apiData(R"(,"in_panel":true,"show_errors":true)") +
                       R"(,"id":11},{"name":"b","dtype":"openurl","tooltip":"","data":{"location":"u"},"id":12}]},)"
                       R"("6":{"name":"Other","id":6,"auto_start":false,"tentries":[)"
                       R"({"name":"c","dtype":"apiget","tooltip":"","data":)" +
                       apiData(R"(,"in_panel":true)") + R"(,"id":11}]}}})");
  auto server = orvane.startServing();
  const Fields api{{"TargetHost", "5"}, {"ApiURL", "http://127.0.0.1:28100/api/example"}, {"DType", "nothing"}};
  // Puts the fields of one step after those common to all of them. It works on a copy, so the
  // shared form stays the same for the next step.
  auto with = [&](Fields more) {
    Fields form = api;
    form.insert(form.end(), more.begin(), more.end());
    return form;
  };
  // The new entry becomes 13, since 12 is the highest id in host 5. Taking the panel back for 11
  // sends no ShowErrors, so that flag is cleared by the same edit. After the last step no entry of
  // host 5 has the panel, while host 6 keeps its own throughout.
  const std::vector<PanelStep> steps{
      {"a new entry takes the panel; the other only loses its place there",
       with({{"Name", "new"}, {"InPanel", "true"}}),
       {"5/13", "6/11"},
       true},
      {"an edited entry takes it back",
       with({{"ID", "11"}, {"Name", "a"}, {"InPanel", "true"}}),
       {"5/11", "6/11"},
       false},
      {"an edit without the flags clears them", with({{"ID", "11"}, {"Name", "a"}}), {"6/11"}, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    postForm("/tray/entry/add/apiget", step.form);
    // Built in the shape of the file's "tray_hosts", with the host id as key, so that inPanel can
    // read the server's answers and the file alike.
    nlohmann::json hosts;
    for (const char* id : {"5", "6"}) hosts[id] = jsonOf(get(kPort, std::string("/tray/") + id));
    EXPECT_EQ(inPanel(hosts), step.inPanel);
    // Entry 11 is the first of its host and stays there, because a change keeps the place and an
    // addition goes to the end.
    EXPECT_EQ(hosts["5"]["tentries"][0]["data"].value("show_errors", false), step.showErrorsOf11);
    // The file is read after each step as well: an entry that loses the panel has to be saved
    // along with the one that takes it.
    EXPECT_EQ(inPanel(nlohmann::json::parse(readFile(orvane.settingsFile()))["tray_hosts"]), step.inPanel);
    // The other host's entry, stored without the newer members, is written back as it was.
    EXPECT_NE(readFile(orvane.settingsFile())
                  .find(R"({"name":"c","dtype":"apiget","tooltip":"","data":)" + apiData(R"(,"in_panel":true)") +
                        R"(,"id":11})"),
              std::string::npos);
  }
}

// A command form without TargetHost falls back to host 0, so the settings here contain a host with
// that id. In the refusal table below the same form is refused, since there is no host 0 there.
TEST(EntryAdd, ACommandWithoutTargetHostGoesToHostZero) {
  Orvane orvane;
  orvane.writeSettings(R"({"tray_hosts":{"0":{"name":"Zero","id":0,"auto_start":false}}})");
  auto server = orvane.startServing();
  const auto added = jsonOf(postForm("/tray/entry/add/command", {{"Name", "Run"}, {"Command", "true"}}));
  // The host was stored without an entry list, and its first entry still gets 11.
  EXPECT_EQ(added["id"], 11);
  EXPECT_EQ(jsonOf(get(kPort, "/tray/0"))["tentries"][0]["name"], "Run");
  // The other typed routes default to -1, which names no host.
  EXPECT_EQ(postForm("/tray/entry/add/openurl", {{"Name", "x"}, {"Location", "u"}}).body, jerror("Target not found"));
}

// Swap and With are ids, not positions: 0 and 11 name the first and the last entry here, and entry
// 3 between them must not move.
TEST(EntrySwap, ExchangesTwoEntriesWhichKeepTheirIds) {
  Orvane orvane;
  orvane.writeSettings(kHost);
  auto server = orvane.startServing();
  postForm("/tray/entry/add/openurl", {{"TargetHost", "5"}, {"Name", "Site"}, {"Location", "u"}});
  // The addition has already marked the host. The same check after the swap therefore says that
  // the mark stays.
  ASSERT_EQ(host5()["restartrequired"], true);
  EXPECT_EQ(postForm("/tray/entry/swap", {{"TargetHost", "5"}, {"Swap", "0"}, {"With", "11"}}).body, "\"\"\n");
  // From 0, 3, 11 to 11, 3, 0: the entries change places and take their ids with them. The name
  // below confirms that the content moved along with the id.
  EXPECT_EQ(entryIds(), (std::vector<std::int64_t>{11, 3, 0}));
  EXPECT_EQ(host5()["tentries"][0]["name"], "Site");
  EXPECT_EQ(host5()["restartrequired"], true);
  // The new order must be in the file too, or it would be lost when the server starts again.
  EXPECT_EQ(nlohmann::json::parse(readFile(orvane.settingsFile()))["tray_hosts"]["5"]["tentries"][0]["id"], 11);
}

// Deletes the middle one of three entries, so that both the one before it and the one after it can
// be seen to stay.
TEST(EntryDelete, RemovesOnlyThatEntryAndNeedsNoRestart) {
  Orvane orvane;
  orvane.writeSettings(
      R"({"tray_hosts":{"5":{"name":"Menu","id":5,"auto_start":false,"tentries":[)"
      R"({"name":"a","dtype":"separator","id":11},{"name":"b","dtype":"separator","id":12},)"
      R"({"name":"c","dtype":"separator","id":13}]}}})");
  auto server = orvane.startServing();
  EXPECT_EQ(postForm("/tray/entry/delete", {{"TargetHost", "5"}, {"ID", "12"}}).body, "\"\"\n");
  EXPECT_EQ(entryIds(), (std::vector<std::int64_t>{11, 13}));
  // Unlike an addition, a deletion leaves the mark unset. The settings were written without it and
  // no other change comes before this check.
  EXPECT_EQ(host5()["restartrequired"], false);
  const auto file = nlohmann::json::parse(readFile(orvane.settingsFile()));
  EXPECT_EQ(file["tray_hosts"]["5"]["tentries"].size(), 2u);
  // A new entry still gets an id above every one handed out before.
  EXPECT_EQ(jsonOf(postForm("/tray/entry/add/separator", {{"TargetHost", "5"}}))["id"], 14);
}

// A request that must be turned down, with the exact status and body of the answer. Most refusals
// have status 200 and tell the error in the body, so the status alone would not show them.
struct Refusal {
  const char* route;
  Fields form;
  int status;
  std::string body;
};

TEST(EntryRefusals, AnswerTheirMessageAndChangeNothing) {
  Orvane orvane;
  orvane.writeSettings(kHost);
  auto server = orvane.startServing();
  // The table keeps plain pointers to the routes, so these strings have to live as long as it
  // does. They are declared before it in the same scope for that reason.
  const std::string openurl = "/tray/entry/add/openurl";
  const std::string openfolder = "/tray/entry/add/openfolder";
  const std::string command = "/tray/entry/add/command";
  const std::string settings = "/tray/entry/add/settings";
  const std::string apiget = "/tray/entry/add/apiget";
  const std::string internalError = "{\"message\":\"Internal Server Error\"}\n";
  // Bodies are compared character by character, spelling included, so changing a message in the
  // server means changing its row here. The rows with a wrong id use 77, which no entry has, and
  // those with a wrong host use 99. The order of the rows does not matter, because none of them
  // may change anything.
  const std::vector<Refusal> cases{
      {openurl.c_str(), {{"TargetHost", "99"}, {"Name", "x"}, {"Location", "u"}}, 200, jerror("Target not found")},
      // A value that does not read is not reported: the members keep their defaults.
      {openurl.c_str(), {{"TargetHost", "five"}, {"Name", "x"}, {"Location", "u"}}, 200, jerror("Target not found")},
      {openfolder.c_str(), {{"Name", "x"}, {"Location", "/"}}, 200, jerror("Target not found")},
      {command.c_str(), {{"Name", "x"}, {"Command", "c"}}, 200, jerror("Target not found")},
      {settings.c_str(), {{"TargetHost", "99"}, {"Name", "x"}}, 200, jerror("Target not found")},
      {"/tray/entry/add/separator", {{"TargetHost", "99"}}, 200, jerror("Target not found")},
      {openurl.c_str(), {{"TargetHost", "5"}, {"Name", "   "}, {"Location", "u"}}, 200, jerror("empty name")},
      {openfolder.c_str(), {{"TargetHost", "5"}, {"Location", "/"}}, 200, jerror("empty name")},
      {command.c_str(), {{"TargetHost", "5"}, {"Name", ""}, {"Command", "c"}}, 200, jerror("empty name")},
      {settings.c_str(), {{"TargetHost", "5"}, {"Name", " "}}, 200, jerror("empty name")},
      {openurl.c_str(), {{"TargetHost", "5"}, {"Name", "x"}, {"Location", "  "}}, 200, jerror("no url found")},
      {openfolder.c_str(), {{"TargetHost", "5"}, {"Name", "x"}}, 200, jerror("empy location")},
      {command.c_str(), {{"TargetHost", "5"}, {"Name", "x"}, {"Command", ""}}, 200, jerror("no command found")},
      {apiget.c_str(),
       {{"TargetHost", "5"}, {"Name", "x"}, {"DType", "nothing"}, {"Source", "command"}, {"SourceCommand", " "}},
       200,
       jerror("source command empty")},
      {openurl.c_str(), {{"TargetHost", "5"}, {"ID", "77"}, {"Name", "x"}, {"Location", "u"}}, 200, jerror("invalid id")},
      {openfolder.c_str(), {{"TargetHost", "5"}, {"ID", "77"}, {"Name", "x"}, {"Location", "/"}}, 200, jerror("invalid id")},
      {command.c_str(), {{"TargetHost", "5"}, {"ID", "77"}, {"Name", "x"}, {"Command", "c"}}, 200, jerror("invalid id")},
      {settings.c_str(), {{"TargetHost", "5"}, {"ID", "77"}, {"Name", "x"}}, 200, jerror("invalid id")},
      // A refused API entry that asks for the panel leaves it to the entry that has it.
      {apiget.c_str(),
       {{"TargetHost", "5"}, {"ID", "77"}, {"Name", "x"}, {"ApiURL", "u"}, {"DType", "openurl"}, {"InPanel", "true"}},
       200,
       jerror("invalid id")},
      {apiget.c_str(),
       {{"TargetHost", "5"}, {"Name", "x"}, {"ApiURL", " "}, {"DType", "openurl"}, {"InPanel", "true"}},
       200,
       jerror("API url empty")},
      {apiget.c_str(),
       {{"TargetHost", "5"}, {"Name", "x"}, {"ApiURL", "u"}, {"InPanel", "true"}},
       200,
       jerror("no DType specified")},
      // Here a missing target or name is the general error.
      {apiget.c_str(), {{"Name", "x"}, {"ApiURL", "u"}, {"DType", "openurl"}, {"InPanel", "true"}}, 500, internalError},
      {apiget.c_str(),
       {{"TargetHost", "5"}, {"Name", ""}, {"ApiURL", "u"}, {"DType", "openurl"}, {"InPanel", "true"}},
       500,
       internalError},
      {"/tray/entry/swap", {{"TargetHost", "5"}, {"Swap", "3"}, {"With", "3"}}, 200, jerror("invalid inputs")},
      {"/tray/entry/swap", {{"TargetHost", "5"}, {"Swap", "-1"}, {"With", "3"}}, 200, jerror("invalid inputs")},
      {"/tray/entry/swap", {{"TargetHost", "99"}, {"Swap", "0"}, {"With", "3"}}, 200, jerror("ivalid target")},
      {"/tray/entry/swap", {{"TargetHost", "5"}, {"Swap", "0"}, {"With", "77"}}, 200, jerror("out of bounds")},
      {"/tray/entry/delete", {{"TargetHost", "99"}, {"ID", "3"}}, 200, jerror("invalid target")},
      {"/tray/entry/delete", {{"TargetHost", "5"}, {"ID", "77"}}, 200, jerror("invalid target")},
  };
  // A first change makes the file exist, so that every refusal is compared with it; its API
  // entry has the panel.
  postForm("/tray/entry/add/apiget",
           {{"TargetHost", "5"}, {"Name", "Feed"}, {"ApiURL", "u"}, {"DType", "nothing"}, {"InPanel", "true"}});
  // Taken once, after the entry with the panel was added, and not renewed in the loop. A row that
  // did change something would therefore fail here and in the rows after it, and the first failure
  // names the cause.
  const Snapshot before = snapshot(orvane);
  for (const auto& c : cases) {
    // Many rows share a route, so the trace includes the form to tell them apart.
    SCOPED_TRACE(std::string(c.route) + " " + multipartBody(c.form));
    const Answer a = postForm(c.route, c.form);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
    // Checked after each request and not once at the end, so that a change is reported with the
    // row that made it.
    EXPECT_EQ(snapshot(orvane), before);
  }
}

// The other tests send their forms through postForm. This one sends the same kind of fields
// URL-encoded and as JSON, and looks at the stored values in the answers.
TEST(EntryAdd, ReadsUrlEncodedAndJsonBodiesToo) {
  Orvane orvane;
  orvane.writeSettings(kHost);
  auto server = orvane.startServing();
  // The field names are in lower case here and still have to be found. The address contains "&"
  // and "=", which separate fields in this encoding, so it arrives whole only if it is encoded and
  // decoded properly.
  EXPECT_EQ(jsonOf(postUrlEncoded("/tray/entry/add/openurl",
                                  {{"targethost", "5"}, {"name", "Site"}, {"location", "https://example.org/?a=1&b=2"}}))
                ["data"]["location"],
            "https://example.org/?a=1&b=2");
  // TargetHost is a JSON number here, where the forms send it as text.
  const Answer json = post(kPort, "/tray/entry/add/command", R"({"TargetHost":5,"Name":"Run","Command":"ls -l"})",
                           "application/json");
  EXPECT_EQ(jsonOf(json)["data"]["command"], "ls -l");
  // InPanel and showerrors are JSON booleans, not the text "true" of the forms, and the second one
  // is in lower case: names are matched without regard to case in JSON bodies too.
  const Answer api =
      post(kPort, "/tray/entry/add/apiget",
           R"({"TargetHost":5,"Name":"Feed","ApiURL":"u","DType":"nothing","InPanel":true,"showerrors":true})",
           "application/json");
  EXPECT_EQ(jsonOf(api)["data"]["in_panel"], true);
  EXPECT_EQ(jsonOf(api)["data"]["show_errors"], true);
}

}  // namespace
}  // namespace orvane::testing
