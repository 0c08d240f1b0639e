// The plugin folder through the real server: discovery, the watch, strict modes, and a plugin
// host's variables and time-out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "api/forms.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// One hand-made host that never starts by itself.
constexpr std::string_view kOneHost =
    R"({"local_port":28100,"tray_hosts":{)"
    R"("5":{"icon":{"IsDefault":true,"Defaultname":"kestrel","B64":""},"name":"Five","id":5,"auto_start":false}}})";

// Several tests share this plugin. Its title line gives the host the name "Weather now", and the
// variables tests index the three variables in the order declared here: 0 is VAR_CITY (default
// Paris), 1 is VAR_DAYS (default 3), 2 is VAR_UNITS. Reordering the lines breaks those indexes.
constexpr std::string_view kWeather = R"(#!/bin/sh
# <xbar.title>Weather now</xbar.title>
# <xbar.var>string(VAR_CITY="Paris"): The city.</xbar.var>
# <xbar.var>number(VAR_DAYS=3): Days ahead.</xbar.var>
# <xbar.var>select(VAR_UNITS="metric"): Units. [metric, imperial]</xbar.var>
echo sunny
)";

// Only builds the path, beside the settings file. Nothing is created, so a test can still put a
// link there or leave it to the server.
fs::path pluginFolder(const Orvane& orvane) { return orvane.settingsFile().parent_path() / "plugins"; }

// The mode is set after the text, and it replaces the file's whole mode, so the umask plays no
// part and the strict-mode cases get exactly the bits they name. The default, 0700, makes the file
// executable.
void writePlugin(const fs::path& path, std::string_view text, fs::perms mode = fs::perms::owner_all) {
  writeFile(path, text);
  fs::permissions(path, mode);
}

// The hosts the page lists, by their plugin file; hand-made hosts under "".
std::map<std::string, nlohmann::json> hostsByPlugin() {
  // Each call asks the server anew. All hand-made hosts share the key "", where a later one
  // overwrites an earlier one, so with kOneHost the size is the number of distinct plugin files
  // plus one.
  std::map<std::string, nlohmann::json> hosts;
  for (const auto& host : jsonOf(get(kPort, "/trays/"))) hosts[host.value("plugin", "")] = host;
  return hosts;
}

// A recorded start begins with the process number and ends with a tab and the host's id. Matching
// the tab too keeps id 7 from being found in a line that ends in 17.
bool started(const Orvane& orvane, std::int64_t id) {
  for (const std::string& line : orvane.trayStarts()) {
    if (line.ends_with("\t" + std::to_string(id))) return true;
  }
  return false;
}

// Counting tells a restart from the first run, which started() cannot do once one line for the id
// is there.
int startsOf(const Orvane& orvane, std::int64_t id) {
  int count = 0;
  for (const std::string& line : orvane.trayStarts()) count += line.ends_with("\t" + std::to_string(id)) ? 1 : 0;
  return count;
}

TEST(PluginFolder, AtStartEveryPluginGetsAHostThatStarts) {
  Orvane orvane;
  orvane.writeSettings(kOneHost);
  const fs::path folder = pluginFolder(orvane);
  writePlugin(folder / "weather.5m.sh", kWeather);
  writePlugin(folder / "plain.sh", "#!/bin/sh\necho x\n");
  writePlugin(folder / "notes.txt", "not a program", fs::perms::owner_read | fs::perms::owner_write);
  // From here on the files get the default 0700, so it is their names, not a missing execute bit,
  // that must keep them out. The last one, weather.5m.sh.vars.json, is where the weather plugin's
  // values are kept.
  writePlugin(folder / ".hidden.sh", "#!/bin/sh\n");
  writePlugin(folder / "old.sh.off", "#!/bin/sh\n");
  writePlugin(folder / "plain.sh~", "#!/bin/sh\necho an editor's backup\n");
  writePlugin(folder / "weather.5m.sh.vars.json", "{}");
  fs::create_directory(folder / "sub");
  auto server = orvane.startServing();

  auto hosts = hostsByPlugin();
  // Three are the hand-made host, weather.5m.sh and plain.sh. The test stops here on a mismatch,
  // because indexing the map below with an absent plugin would quietly insert a null host.
  ASSERT_EQ(hosts.size(), 3u) << get(kPort, "/trays/").body;
  const auto weather = hosts["weather.5m.sh"];
  EXPECT_EQ(weather["name"], "Weather now");
  // Without a title line the name comes from the file name, here plain.sh without its ending.
  EXPECT_EQ(hosts["plain.sh"]["name"], "plain");
  EXPECT_EQ(weather["auto_start"], true);
  EXPECT_EQ(weather["icon"]["IsDefault"], true);
  EXPECT_EQ(weather.contains("tentries"), false);
  const std::int64_t id = weather["id"];
  EXPECT_TRUE(eventually([&] { return started(orvane, id); }));

  // What the tray process reads to run it.
  const auto tray = jsonOf(get(kPort, "/tray/" + std::to_string(id)));
  EXPECT_EQ(tray["plugin"], "weather.5m.sh");
  EXPECT_EQ(tray["plugin_path"], (folder / "weather.5m.sh").string());
  // The member is absent until a time-out is set. The plugin route then reports 60, as the
  // variables test checks.
  EXPECT_EQ(tray.contains("plugin_timeout"), false);

  // A hand-made host carries none of the plugin members.
  const auto file = nlohmann::json::parse(readFile(orvane.settingsFile()));
  for (const char* member : {"plugin", "plugin_timeout", "plugin_path", "plugin_missing", "plugin_refused"}) {
    EXPECT_FALSE(file["tray_hosts"]["5"].contains(member)) << member;
  }
  EXPECT_EQ(file["tray_hosts"][std::to_string(id)]["plugin"], "weather.5m.sh");
}

TEST(PluginFolder, MadeAtStartWhenMissing) {
  Orvane orvane;
  orvane.writeSettings(kOneHost);
  auto server = orvane.startServing();
  EXPECT_TRUE(fs::is_directory(pluginFolder(orvane)));
  const auto folder = jsonOf(get(kPort, "/plugins"));
  // Appending an empty path adds a trailing separator, so the expected text ends in "plugins/".
  EXPECT_EQ(folder["folder"], (pluginFolder(orvane) / "").string());
  EXPECT_EQ(folder["refused"], "");
  EXPECT_EQ(hostsByPlugin().size(), 1u);
}

TEST(PluginFolder, FollowsPluginsAddedChangedAndRemovedWhileRunning) {
  Orvane orvane;
  orvane.writeSettings(kOneHost);
  auto server = orvane.startServing();
  const fs::path plugin = pluginFolder(orvane) / "clock.1s.sh";

  writePlugin(plugin, "#!/bin/sh\ndate\n");
  ASSERT_TRUE(eventually([&] { return hostsByPlugin().contains("clock.1s.sh"); }, 2s));
  const std::int64_t id = hostsByPlugin()["clock.1s.sh"]["id"];
  // State 2 is a running tray and 0 a stopped one. Waiting for 2 before counting keeps the first
  // start from arriving late and passing for the restart expected below.
  ASSERT_TRUE(eventually([&] { return hostsByPlugin()["clock.1s.sh"]["state"] == 2; }));
  const int runs = startsOf(orvane, id);

  writePlugin(plugin, "#!/bin/sh\ndate -u\n");
  EXPECT_TRUE(eventually([&] { return startsOf(orvane, id) == runs + 1; }, 2s)) << "a changed plugin runs again";

  // Kept with what the user set, marked, and stopped.
  ASSERT_EQ(postForm("/tray/plugin/save", {{"TargetID", std::to_string(id)}, {"Timeout", "90"}}).status, 200);
  fs::remove(plugin);
  EXPECT_TRUE(eventually(
      [&] {
        // The host is copied out of a temporary map, so both conditions are judged on one answer
        // from the server.
        const auto host = hostsByPlugin()["clock.1s.sh"];
        return host.value("plugin_missing", false) && host["state"] == 0;
      },
      2s));
  // The start action answers 200 even though nothing is started, so only the state read next shows
  // that it had no effect.
  EXPECT_EQ(get(kPort, "/tray/action/start/" + std::to_string(id)).status, 200);
  EXPECT_EQ(jsonOf(get(kPort, "/tray/status/" + std::to_string(id)))["state"], 0) << "a missing plugin never starts";

  writePlugin(plugin, "#!/bin/sh\ndate\n");
  EXPECT_TRUE(eventually(
      [&] {
        const auto host = hostsByPlugin()["clock.1s.sh"];
        return !host.contains("plugin_missing") && host["state"] == 2;
      },
      2s));
  // The 90 saved before the removal is still there, so the returning file was matched to its kept
  // host by name and did not get a new one with the default time-out.
  EXPECT_EQ(hostsByPlugin()["clock.1s.sh"]["plugin_timeout"], 90);
  EXPECT_EQ(hostsByPlugin().size(), 2u);
}

// The host dialog's form for a plugin host, saved as the page shows it.
Fields dialogForm(const nlohmann::json& host) {
  // These values match a freshly made plugin host, so sending them unaltered changes nothing and
  // each case below can alter a single field. The id goes through to_string to become bare digits,
  // while the name is converted directly, since to_string would put quotes round it.
  return {{"TargetID", to_string(host["id"])},
          {"Name", host["name"]},
          {"ShowName", "false"},
          {"IconText", "true"},
          {"AutoStart", "true"},
          {"Tooltip", ""},
          {"Icontype", "default"},
          {"IconDefault", "kestrel"}};
}

// Works on its own copy of the form. A name that is not in the form changes nothing and gives no
// error, so a misspelt field would silently turn a case into a save as shown.
Fields changed(Fields form, const std::string& name, const std::string& value) {
  for (auto& [field, text] : form) {
    if (field == name) text = value;
  }
  return form;
}

TEST(PluginFolder, ARemovedPluginTakesItsHostAlongUnlessTheUserChangedIt) {
  struct Case {
    const char* file;
    std::function<Answer(const nlohmann::json& host)> change;  // none: left as made
    bool kept;
  };
  const auto edit = [](const char* field, const char* value) {
    return [=](const nlohmann::json& host) { return postForm("/tray/edit", changed(dialogForm(host), field, value)); };
  };
  // The fields are captured by value because the returned function runs after this call has ended.
  // The target is added only then, since the server picks the id when it finds the file.
  const auto pluginSave = [](Fields fields) {
    return [=](const nlohmann::json& host) {
      Fields form = fields;
      form.emplace_back("TargetID", to_string(host["id"]));
      return postForm("/tray/plugin/save", form);
    };
  };
  // What decides is whether the host differs from a new one, not whether something was saved.
  // Timeout 60 is the default and variable values live in their own file, so variables-saved.sh
  // goes, while Timeout 90 keeps timeout.sh.
  const Case cases[] = {
      {"untouched.sh", nullptr, false},
      {"dialog-saved-as-shown.sh", [](const nlohmann::json& host) { return postForm("/tray/edit", dialogForm(host)); },
       false},
      {"variables-saved.sh", pluginSave({{"Timeout", "60"}, {"Vars", R"({"VAR_CITY":"Oslo"})"}}), false},
      {"renamed.sh", edit("Name", "Mine"), true},
      {"tooltip.sh", edit("Tooltip", "my tip"), true},
      {"show-name.sh", edit("ShowName", "true"), true},
      {"icon-text-off.sh", edit("IconText", "false"), true},
      {"no-auto-start.sh", edit("AutoStart", "false"), true},
      {"other-icon.sh", edit("IconDefault", "brick"), true},
      {"timeout.sh", pluginSave({{"Timeout", "90"}}), true},
      {"own-entry.sh",
       [](const nlohmann::json& host) {
         return postForm(
             "/tray/entry/add/openurl",
             {{"TargetHost", to_string(host["id"])}, {"Name", "Site"}, {"Location", "https://example.org/"}});
       },
       true},
  };
  Orvane orvane;
  orvane.writeSettings(kOneHost);
  auto server = orvane.startServing();
  const fs::path folder = pluginFolder(orvane);
  for (const Case& c : cases) writePlugin(folder / c.file, kWeather);
  ASSERT_TRUE(eventually([&] { return hostsByPlugin().size() == std::size(cases) + 1; }, 5s));
  // Taken before any change or removal, because the ids are still needed at the end, when the page
  // no longer lists the dropped hosts.
  auto hosts = hostsByPlugin();
  for (const Case& c : cases) {
    // The start must come before the change: no-auto-start.sh turns its start off, and the list
    // copied below has to hold a process for every plugin.
    ASSERT_TRUE(eventually([&] { return started(orvane, hosts[c.file]["id"]); })) << c.file;
    if (c.change) {
      ASSERT_EQ(c.change(hosts[c.file]).status, 200) << c.file;
    }
  }
  const std::vector<std::string> starts = orvane.trayStarts();

  for (const Case& c : cases) fs::remove(folder / c.file);
  ASSERT_TRUE(eventually(
      [&] {
        // One answer serves all cases in a try, so the wait ends only when every host is right at
        // the same moment.
        const auto now = hostsByPlugin();
        return std::all_of(std::begin(cases), std::end(cases), [&](const Case& c) {
          return c.kept ? now.contains(c.file) && now.at(c.file).value("plugin_missing", false) : !now.contains(c.file);
        });
      },
      5s))
      << get(kPort, "/trays/").body;
  const auto file = nlohmann::json::parse(readFile(orvane.settingsFile()))["tray_hosts"];
  for (const Case& c : cases) {
    const std::string id = to_string(hosts[c.file]["id"]);
    EXPECT_EQ(file.contains(id), c.kept) << c.file;
    // A dropped host's id is unknown to the server and gets 400, while a kept one still answers
    // 200 although its plugin is missing.
    EXPECT_EQ(get(kPort, "/tray/status/" + id).status, c.kept ? 200 : 400) << c.file;
  }
  for (const std::string& start : starts) {
    // stoi stops at the first character that is no digit and so yields the process number. Signal
    // 0 delivers nothing: it only tells whether the process exists, so a non-zero result means
    // that it has ended.
    EXPECT_TRUE(eventually([&] { return ::kill(std::stoi(start), 0) != 0; })) << "every removed plugin's tray ends";
  }
}

TEST(PluginFolder, AtStartAHostWhosePluginIsGoneIsDroppedUnlessTheUserChangedIt) {
  Orvane orvane;
  // As earlier versions stored them: a host made from each plugin, with the icon's copy.
  const std::string made = R"("icon":{"IsDefault":true,"Defaultname":"kestrel","B64":"AAAB"},"show_name":false,)"
                           R"("auto_start":true)";
  // Host 6 bears the name its file gives, gone.1m.sh becoming "gone", and so counts as unchanged.
  // Host 7 is called "Mine" and is kept. All three share the filled B64, which alone is no change
  // by the user.
  orvane.writeSettings(std::string(R"({"local_port":28100,"tray_hosts":{)") +
                       R"("5":{"icon":{"IsDefault":true,"Defaultname":"kestrel","B64":""},"name":"Five","id":5},)" +
                       R"("6":{"name":"gone","id":6,"plugin":"gone.1m.sh",)" + made + "}," +
                       R"("7":{"name":"Mine","id":7,"plugin":"renamed.1m.sh",)" + made + "}," +
                       R"("8":{"name":"Weather now","id":8,"plugin":"weather.5m.sh",)" + made + "}}}");
  writePlugin(pluginFolder(orvane) / "weather.5m.sh", kWeather);
  auto server = orvane.startServing();

  auto hosts = hostsByPlugin();
  // Read once and without waiting, so the hosts must be sorted out by the time startServing
  // returns.
  EXPECT_FALSE(hosts.contains("gone.1m.sh"));
  EXPECT_EQ(hosts["renamed.1m.sh"]["plugin_missing"], true);
  EXPECT_EQ(hosts["weather.5m.sh"]["id"], 8) << "a plugin still there keeps its host";
  EXPECT_EQ(hosts.size(), 3u);
  const auto file = nlohmann::json::parse(readFile(orvane.settingsFile()))["tray_hosts"];
  EXPECT_FALSE(file.contains("6"));
  EXPECT_TRUE(file.contains("7"));
}

TEST(PluginFolder, StrictModesKeepPluginsFromRunning) {
  struct Case {
    const char* name;
    fs::perms folderMode;
    fs::perms fileMode;
    bool hostMade;
    bool folderRefused;
  };
  const auto own = fs::perms::owner_all;
  // There are three outcomes. A folder open to others is refused whole and gives no hosts, a file
  // open to others gets a host that is refused, and a file without the execute bit is not taken
  // for a plugin at all.
  const Case cases[] = {
      {"folder others may write to", own | fs::perms::others_write | fs::perms::others_exec, own, false, true},
      {"folder its group may write to", own | fs::perms::group_all, own, false, true},
      {"plugin others may write to", own, own | fs::perms::others_write, true, false},
      {"plugin not executable", own, fs::perms::owner_read | fs::perms::owner_write, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own settings folder. The server is declared later and so destroyed
    // first, before the folder it works on.
    Orvane orvane;
    orvane.writeSettings(kOneHost);
    const fs::path folder = pluginFolder(orvane);
    writePlugin(folder / "probe.sh", "#!/bin/sh\necho x\n", c.fileMode);
    fs::permissions(folder, c.folderMode);
    auto server = orvane.startServing();

    EXPECT_EQ(jsonOf(get(kPort, "/plugins"))["refused"] != "", c.folderRefused);
    auto hosts = hostsByPlugin();
    ASSERT_EQ(hosts.contains("probe.sh"), c.hostMade);
    if (c.hostMade) {
      const auto host = hosts["probe.sh"];
      EXPECT_NE(host.value("plugin_refused", ""), "");
      // That something does not happen cannot be polled for, so a wrong start is given this long
      // to show up.
      std::this_thread::sleep_for(300ms);
      EXPECT_FALSE(started(orvane, host["id"])) << "a refused plugin never starts";
    }
  }
}

// A link is judged by its real path: the folder or file it leads to must be safe too.
TEST(PluginFolder, LinksAreJudgedByWhereTheyLead) {
  struct Case {
    const char* name;
    bool linkFolder;  // else the plugin file
    bool folderRefused;
  };
  const Case cases[] = {{"plugin folder linked to one others may write to", true, true},
                        {"plugin linked into a folder others may write to", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Orvane orvane;
    orvane.writeSettings(kOneHost);
    const fs::path folder = pluginFolder(orvane);
    const fs::path shared = folder.parent_path() / "shared";
    writePlugin(shared / "probe.sh", "#!/bin/sh\necho x\n");
    fs::permissions(shared, fs::perms::all);
    if (c.linkFolder) {
      // The folder must not exist yet, or making the link would fail. The other branch has to
      // create it, since nothing else has.
      fs::create_directory_symlink(shared, folder);
    } else {
      fs::create_directories(folder);
      fs::create_symlink(shared / "probe.sh", folder / "probe.sh");
    }
    auto server = orvane.startServing();

    const std::string refused = jsonOf(get(kPort, "/plugins"))["refused"];
    EXPECT_EQ(refused != "", c.folderRefused) << refused;
    auto hosts = hostsByPlugin();
    ASSERT_EQ(hosts.contains("probe.sh"), !c.folderRefused);
    if (!c.folderRefused) {
      EXPECT_EQ(hosts["probe.sh"]["plugin_refused"],
                "the plugin file lies in " + shared.string() + ", which other users may change: it does not run");
    }
  }
}

TEST(PluginVariables, ReadAndWrittenAsTheFileBesideThePlugin) {
  Orvane orvane;
  orvane.writeSettings(kOneHost);
  const fs::path folder = pluginFolder(orvane);
  writePlugin(folder / "weather.5m.sh", kWeather);
  const fs::path vars = folder / "weather.5m.sh.vars.json";
  // OTHER_TOOL is not declared by the plugin. It is there to show that a save keeps members it
  // does not know.
  writeFile(vars, R"({"VAR_CITY":"Oslo","OTHER_TOOL":true})");
  auto server = orvane.startServing();
  const std::string id = to_string(hostsByPlugin()["weather.5m.sh"]["id"]);

  auto plugin = jsonOf(get(kPort, "/tray/plugin/" + id));
  EXPECT_EQ(plugin["file"], "weather.5m.sh");
  EXPECT_EQ(plugin["timeout"], 60);
  ASSERT_EQ(plugin["variables"].size(), 3u);
  EXPECT_EQ(plugin["variables"][0]["value"], "Oslo");
  EXPECT_EQ(plugin["variables"][1]["value"], 3);  // the default
  EXPECT_EQ(plugin["variables"][2]["options"], nlohmann::json({"metric", "imperial"}));

  // VAR_DAYS is sent as the text "5" and must be stored as the number 5, as its declaration says.
  // VAR_CITY is left out and must stay Oslo, so a save merges into the file rather than replacing
  // its contents.
  const Answer saved =
      postForm("/tray/plugin/save",
               {{"TargetID", id}, {"Timeout", "120"}, {"Vars", R"({"VAR_DAYS":"5","VAR_UNITS":"imperial"})"}});
  ASSERT_EQ(saved.status, 200);
  EXPECT_EQ(jsonOf(saved)["variables"][1]["value"], 5);
  EXPECT_EQ(nlohmann::json::parse(readFile(vars)),
            nlohmann::json({{"VAR_CITY", "Oslo"}, {"OTHER_TOOL", true}, {"VAR_DAYS", 5}, {"VAR_UNITS", "imperial"}}));
  EXPECT_EQ(jsonOf(get(kPort, "/tray/" + id))["plugin_timeout"], 120);

  struct Refusal {
    Fields form;
    std::string error;
  };
  // 0 and 3601 lie just outside the allowed range. Host 5 exists but is hand-made, and 99 does not
  // exist, so each gets its own message.
  const Refusal refusals[] = {
      {{{"TargetID", id}, {"Timeout", "0"}}, "the time-out must be 1 to 3600 seconds"},
      {{{"TargetID", id}, {"Timeout", "3601"}}, "the time-out must be 1 to 3600 seconds"},
      {{{"TargetID", id}, {"Timeout", "soon"}}, "the time-out must be 1 to 3600 seconds"},
      {{{"TargetID", id}, {"Vars", R"({"VAR_UNITS":"kelvin"})"}}, "invalid value for VAR_UNITS"},
      {{{"TargetID", id}, {"Vars", R"({"VAR_NOPE":1})"}}, "no variable VAR_NOPE"},
      {{{"TargetID", id}, {"Vars", "[1]"}}, "the variables must be an object"},
      {{{"TargetID", "5"}, {"Vars", "{}"}}, "not a plugin host"},
      {{{"TargetID", "99"}, {"Vars", "{}"}}, "invalid host target"},
  };
  // A Snapshot does not cover the values file, so its text is held separately. Both are taken
  // after the good save, to show that no refusal alters its result.
  const std::string varsBefore = readFile(vars);
  const Snapshot before = snapshot(orvane);
  for (const Refusal& r : refusals) {
    EXPECT_EQ(postForm("/tray/plugin/save", r.form).body, jerror(r.error)) << r.form.back().second;
  }
  EXPECT_EQ(readFile(vars), varsBefore);
  EXPECT_EQ(snapshot(orvane), before);
}

// A values file that is no small plain file of this user is neither read nor replaced: the page
// says why, and a save leaves it for the user to deal with.
TEST(PluginVariables, AValuesFileThatIsNoPlainFileIsRefusedAndKept) {
  Orvane orvane;
  orvane.writeSettings(kOneHost);
  const fs::path folder = pluginFolder(orvane);
  writePlugin(folder / "weather.5m.sh", kWeather);
  const fs::path vars = folder / "weather.5m.sh.vars.json";
  // The server starts before the odd file exists, so the file has to be examined on each request
  // and not just at start.
  auto server = orvane.startServing();
  const std::string id = to_string(hostsByPlugin()["weather.5m.sh"]["id"]);

  struct Case {
    std::function<void()> make;
    std::string problem;
  };
  // Reading through the link to /dev/zero would never reach an end, and opening a pipe for reading
  // normally blocks until there is a writer. The file's kind must therefore be found out before it
  // is read.
  const Case cases[] = {
      {[&] { fs::create_symlink("/dev/zero", vars); }, "is a link"},
      {[&] { ::mkfifo(vars.c_str(), 0600); }, "is not a plain file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    // Removes the link itself, not what it points to. On the first pass there is nothing to
    // remove, which is no error.
    fs::remove(vars);
    c.make();
    const std::string problem = "weather.5m.sh.vars.json " + c.problem;
    const auto plugin = jsonOf(get(kPort, "/tray/plugin/" + id));
    EXPECT_EQ(plugin["vars_problem"], problem);
    EXPECT_EQ(plugin["variables"][0]["value"], "Paris");  // the default
    EXPECT_EQ(postForm("/tray/plugin/save", {{"TargetID", id}, {"Vars", R"({"VAR_DAYS":5})"}}).body, jerror(problem));
    // symlink_status looks at the link and not its target, so this fails if the save had put a
    // regular file in its place.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(vars)));
  }
}

}  // namespace
}  // namespace orvane::testing
