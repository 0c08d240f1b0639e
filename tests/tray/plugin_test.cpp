// Plugin hosts: the real menulet runs small plugins (tests/tray/plugins) from a folder of the
// test's own and shows what they print, read and clicked through the bus as a tray host would.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "support/nobody.h"
#include "tray/drawn_icon.h"
#include "tray/tray_fixture.h"

namespace orvane::traytest {
namespace {

namespace fs = std::filesystem;

const std::string kPlugins = PLUGINS_DIR;

class PluginTest : public ::testing::Test {
 protected:
  PluginTest() { fs::create_directories(folder_); }

  // Copies the plugin into the folder and shows it on tray host 5.
  std::unique_ptr<Menulet> Show(const std::string& file, mode_t mode = 0700, mode_t folderMode = 0700,
                                const Env& env = {}) {
    fs::copy_file(kPlugins + "/" + file, folder_ + "/" + file, fs::copy_options::overwrite_existing);
    ::chmod((folder_ + "/" + file).c_str(), mode);
    ::chmod(folder_.c_str(), folderMode);
    return Start(file, env);
  }

  // Shows the folder's plugin `file` on tray host 5.
  std::unique_ptr<Menulet> Start(const std::string& file, const Env& env = {}) {
    const Json desc = {{"icon", {{"IsDefault", false}, {"Defaultname", ""}, {"B64", Base64Encode(TwoByTwoIco())}}},
                       {"name", "Host"},
                       {"tooltip", ""},
                       {"tentries",
                        {{{"name", "Own"},
                          {"dtype", "openurl"},
                          {"tooltip", ""},
                          {"data", {{"location", "own.example"}}},
                          {"id", 11}}}},
                       {"show_name", false},
                       {"id", 5},
                       {"has_new_version", false},
                       {"hid", "k3y9"},
                       {"plugin", file},
                       {"plugin_path", folder_ + "/" + file}};
    server_.SetDescription({200, desc.dump(), "application/json"});
    Env menuletEnv = bus_.env();
    menuletEnv.insert(env.begin(), env.end());
    auto menulet = std::make_unique<Menulet>(ws_, menuletEnv, std::vector<std::string>{server_.portArg(), "5"});
    EXPECT_TRUE(watcher_.WaitRegistered(menulet->BusName())) << menulet->Output();
    return menulet;
  }

  // The menu once its first label is `first`.
  std::vector<MenuRow> MenuWhen(const std::string& name, const std::string& first) {
    // Declared outside the polling lambda, so that after a timeout the last menu seen is still
    // there for the message and for the caller's comparison.
    std::vector<MenuRow> rows;
    EXPECT_TRUE(WaitFor([&] {
      rows = client_.Menu(name);
      return !rows.empty() && rows.front().label == first;
    })) << (rows.empty() ? "no menu" : rows.front().label);
    return rows;
  }

  // Empty when the property's answer is no object, so polling can begin before there is a label.
  std::string Label(const std::string& name) {
    const auto label = client_.ItemProperty(name, "XAyatanaLabel");
    return label.is_object() ? label["data"].get<std::string>() : "";
  }
  bool LabelBecomes(const std::string& name, const std::string& text) {
    return WaitFor([&] { return Label(name) == text; });
  }
  // The properties of the root's children, by label.
  Json Properties(const std::string& name, const std::string& label) {
    // Asks from the root (0) at full depth (-1) with an empty list of names, which means all
    // properties. The reply is the revision, then the root as id, properties and children, hence
    // [1][2] for the children and [1] for a child's properties.
    const auto layout = client_.Call({name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", "iias", "0", "-1", "0"});
    for (const auto& child : layout[1][2]) {
      const auto& props = child["data"][1];
      if (props.contains("label") && props["label"]["data"] == label) return props;
    }
    // JSON null for an unknown label: comparing one of its properties with a value then fails, but
    // a `contains` check on it is simply false.
    return nullptr;
  }
  // Counts the line breaks in the file "runs" of the plugin folder; a file that does not exist
  // counts as 0. The count carries over from one Show to the next within a test.
  std::size_t Runs() const {
    std::ifstream in(folder_ + "/runs");
    return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  }

  // The order matters: client_ and watcher_ are built from ws_ and bus_, and folder_ from ws_, so
  // those must come first and are destroyed last.
  Workspace ws_;
  PrivateBus bus_;
  BusClient client_{ws_, bus_};
  LocalServer server_;
  Watcher watcher_{bus_};
  const std::string folder_ = ws_.Path("plugins");
};

std::vector<std::string> labels(const std::vector<MenuRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.type == "separator" ? "-" : row.label);
  return out;
}

TEST_F(PluginTest, ShowsThePluginsLinesThenRefreshThenTheHostsOwn) {
  struct Case {
    const char* varsFile;  // none when empty
    const char* label;
  };
  // The case without a variables file has to come first, as the file written for the second stays
  // in the folder.
  const Case cases[] = {{"", "Menu hello"}, {R"({"VAR_GREETING": "hi there", "VAR_COUNT": 7})", "Menu hi there"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Show starts the menulet.
    if (*c.varsFile != '\0') std::ofstream(folder_ + "/menu.1s.sh.vars.json") << c.varsFile;
    const auto menulet = Show("menu.1s.sh");
    const std::string name = menulet->BusName();
    const auto rows = MenuWhen(name, "Site");
    const std::string count = *c.varsFile != '\0' ? "7" : "2";
    // No portal runs on this bus, hence "dark false false". The count is 2 without the file and 7
    // with it.
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Site", "Run", "Again", "Off", "On", "Parent",
                                                      "Count " + count + " id 5 dark false false in plugins", "-",
                                                      "Refresh", "Own"}));
    EXPECT_TRUE(LabelBecomes(name, c.label)) << Label(name);
    EXPECT_EQ(Properties(name, "Off")["enabled"]["data"], false);
    EXPECT_EQ(Properties(name, "Site")["enabled"]["data"], true);
    EXPECT_EQ(Properties(name, "On")["toggle-type"]["data"], "checkmark");
    EXPECT_EQ(Properties(name, "On")["toggle-state"]["data"], 1);
    // A missing row would pass this too; the check of Site's "enabled" above proves that the row
    // is there.
    EXPECT_FALSE(Properties(name, "Site").contains("toggle-type"));
    EXPECT_EQ(Properties(name, "Parent")["children-display"]["data"], "submenu");
  }
}

// A run a second mostly prints what it printed before: the menu stays as it is, ids and
// revision alike, so a panel has nothing to fetch again.
TEST_F(PluginTest, AnOutputLikeTheLastKeepsTheMenuAsItIs) {
  const auto menulet = Show("menu.1s.sh");
  const std::string name = menulet->BusName();
  const auto rows = MenuWhen(name, "Site");
  const auto revision = [&] {
    return client_.Call({name, "/MenuBar", "com.canonical.dbusmenu", "GetLayout", "iias", "0", "-1", "0"})[0];
  };
  const auto before = revision();
  const auto runs = Runs();
  // With 3 runs counted this waits for the fifth. Rows and revision were taken before, so both
  // comparisons span the new runs.
  ASSERT_TRUE(WaitFor([&] { return Runs() >= runs + 2; }));
  EXPECT_EQ(client_.Menu(name), rows);
  EXPECT_EQ(revision(), before);
}

// A run learns the desktop's colour scheme as its portal last told it, and a switch reaches the
// next run; the tray asks the portal once, not at every run.
TEST_F(PluginTest, RunsFollowTheDesktopsColourScheme) {
  // Started before the menulet and awaited until it owns its name, so that the scheme is there to
  // be asked for from the start.
  Child portal({.argv = {FAKE_PORTAL, "1"}, .env = bus_.env(), .errorsInOutput = true});
  ASSERT_TRUE(WaitFor([&] { return portal.Output() == "ready\n"; })) << portal.Output();
  const auto menulet = Show("menu.1s.sh");
  const std::string name = menulet->BusName();
  const auto counted = [&](const std::string& dark) {
    return WaitFor([&] {
      const auto rows = labels(client_.Menu(name));
      return std::find(rows.begin(), rows.end(), "Count 2 id 5 dark " + dark + " in plugins") != rows.end();
    });
  };
  EXPECT_TRUE(counted("true true"));
  // Sets the scheme to 0, and the portal sends SettingChanged. The row changes only with a later
  // run, so `counted` polls again.
  client_.Call({"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                "Change", "u", "0"});
  EXPECT_TRUE(counted("false false"));
}

TEST_F(PluginTest, ClicksOpenRunAndRefresh) {
  const auto menulet = Show("menu.1s.sh");
  const std::string name = menulet->BusName();
  const auto rows = MenuWhen(name, "Site");
  // Fetches the menu afresh for each lookup rather than relying on ids read earlier. 0 is the
  // root's id, so it stands for no row.
  const auto idOf = [&](const std::string& label) {
    for (const auto& row : client_.Menu(name)) {
      if (row.label == label) return row.id;
    }
    return 0;
  };
  EXPECT_EQ(client_.Click(name, idOf("Site")).code, 0);
  EXPECT_EQ(client_.Click(name, idOf("Run")).code, 0);
  ASSERT_TRUE(WaitFor([&] { return ws_.Records().size() >= 2; }));
  std::vector<Json> seen;
  for (const auto& r : ws_.Records()) seen.push_back({r["name"], r["args"]});
  // The two programs were started by separate clicks and may record in either order; sorted,
  // "recorder" comes before "xdg-open". "two words" must arrive as one argument.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<Json>{{"recorder", {"one", "two words"}}, {"xdg-open", {"https://example.org/a?b=c"}}}));

  // The plugin runs every second anyway: a click makes a run at once, long before the next.
  for (const char* line : {"Again", "Refresh"}) {
    // Pause and wait add up to 200 + 700 = 900 ms, less than the second between runs. The count is
    // read after the pause, so a run during it is not credited to the click.
    std::this_thread::sleep_for(200ms);
    const auto before = Runs();
    EXPECT_EQ(client_.Click(name, idOf(line)).code, 0);
    EXPECT_TRUE(WaitFor([&] { return Runs() > before; }, 700ms)) << line;
  }
}

TEST_F(PluginTest, ATerminalGetsTheProgramFileAndNothingElseRunsOrOpens) {
  // A copy, not a link: the terminal is known by the file its name leads to.
  const std::string terminal = ws_.BinDir() + "/lxterminal";
  fs::copy_file(RECORD_ARGS, terminal);
  const auto menulet = Show("terminal.1h.sh", 0700, 0700, {{"TERMINAL", "lxterminal"}});
  const std::string name = menulet->BusName();
  const auto rows = MenuWhen(name, "Words");
  EXPECT_EQ(Properties(name, "Option")["enabled"]["data"], false);
  for (const auto& row : rows) {
    if (row.label == "Injected" || row.label == "Injected here" || row.label == "Option") {
      EXPECT_EQ(client_.Click(name, row.id).code, 0) << row.label;
    }
  }
  EXPECT_EQ(client_.Click(name, rows.front().id).code, 0);
  ASSERT_TRUE(WaitFor([&] { return !ws_.Records().empty(); }));
  ASSERT_TRUE(ws_.WaitRecordedRunsCollected());
  const auto records = ws_.Records();
  ASSERT_EQ(records.size(), 1u) << records.back().dump();
  EXPECT_EQ(records[0]["name"], "lxterminal");
  EXPECT_EQ(records[0]["args"], Json({"-e", "'" + ws_.BinDir() + "/recorder' 'a b' 'it'\\''s'"}));
  EXPECT_FALSE(fs::exists(folder_ + "/injected"));
}

TEST_F(PluginTest, ALongTitleIsCutWhereverTheDesktopIsSentIt) {
  std::string cut;
  for (int i = 0; i < 999; ++i) cut += "\xC3\xA9";
  cut += "\xE2\x80\xA6";
  const auto menulet = Show("long.1h.sh");
  const std::string name = menulet->BusName();
  EXPECT_EQ(MenuWhen(name, cut).front().label, cut);
  EXPECT_TRUE(LabelBecomes(name, cut));
  EXPECT_EQ(client_.ItemProperty(name, "Title")["data"], cut);
  EXPECT_EQ(client_.ItemProperty(name, "ToolTip")["data"][2], cut);
  EXPECT_EQ(client_.ItemProperty(name, "ToolTip")["data"][3], cut);
}

TEST_F(PluginTest, AFailedRunShowsWhyAndWhatItWroteToStandardError) {
  const auto menulet = Show("fails.1h.sh");
  const std::string name = menulet->BusName();
  EXPECT_EQ(labels(MenuWhen(name, "exit status 3")),
            (std::vector<std::string>{"exit status 3", "first complaint", "second complaint", "-", "Refresh", "Own"}));
  EXPECT_TRUE(LabelBecomes(name, "⚠ fails"));
  // Four bytes: the warning sign takes three in UTF-8, the space one.
  EXPECT_EQ(client_.ItemProperty(name, "Title")["data"].get<std::string>().substr(0, 4), "⚠ ");
}

TEST_F(PluginTest, NothingRunsFromAFileOrFolderThatMayNotRun) {
  struct Case {
    const char* name;
    mode_t fileMode;
    mode_t folderMode;
    const char* reason;
  };
  // Each case breaks one condition and keeps the other mode at 0700. In 0722 the owner may still
  // run the file, but group and others may write it.
  const Case cases[] = {
      {"not executable", 0600, 0700, "plugin file may not run"},
      {"folder others may write", 0700, 0777, "plugin folder may be changed by other users"},
      {"file others may write", 0722, 0700, "plugin file may be changed by other users"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto menulet = Show("opened.1h+.sh", c.fileMode, c.folderMode);
    EXPECT_EQ(labels(MenuWhen(menulet->BusName(), c.reason)),
              (std::vector<std::string>{c.reason, "-", "Refresh", "Own"}));
    // Nor when its menu opens.
    client_.Call({menulet->BusName(), "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", "i", "0"});
    // That nothing happens cannot be polled for, so this leaves a wrongly started run time to
    // write its line.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(Runs(), 0u);
  }
}

// A plugin linked into the folder runs by what its real path allows. Here another user swaps
// their own script and the one linked to in their folder all the while, so that a check of the
// file alone would pass now and then and the run start theirs.
TEST_F(PluginTest, ALinkedPluginRunsOnlyWhenNobodyElseMayChangeItsRealPath) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
  testing::TempDir shared;
  ::chmod(shared.str().c_str(), 0755);
  const std::string theirs = shared.str() + "/theirs";
  const std::string linked = theirs + "/opened.1h+.sh";
  const std::string evil = theirs + "/evil.sh";
  fs::create_directories(theirs);
  std::ofstream(evil) << "#!/bin/sh\necho ran > " << theirs << "/evil-ran\necho Evil\n";
  fs::copy_file(kPlugins + "/opened.1h+.sh", linked);
  for (const std::string& path : {theirs, evil, linked}) ::chmod(path.c_str(), 0755);
  ::chown(theirs.c_str(), 65534, 65534);
  ::chown(evil.c_str(), 65534, 65534);
  testing::AsNobody swapper([from = evil.c_str(), to = linked.c_str()](int) {
    for (;;) ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
  });
  const std::string mine = ws_.Path("mine/opened.1h+.sh");
  fs::create_directories(fs::path(mine).parent_path());
  fs::copy_file(kPlugins + "/opened.1h+.sh", mine);
  ::chmod(mine.c_str(), 0700);

  struct Case {
    std::string target;
    std::string refusal;  // the menu's first line; empty when it runs
  };
  const Case cases[] = {
      {mine, ""},
      {linked, "plugin file lies in " + theirs + ", which belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    fs::remove(folder_ + "/opened.1h+.sh");
    fs::remove(folder_ + "/runs");
    fs::create_symlink(c.target, folder_ + "/opened.1h+.sh");
    const auto menulet = Start("opened.1h+.sh");
    if (c.refusal.empty()) {
      EXPECT_TRUE(LabelBecomes(menulet->BusName(), "Runs 1"));
    } else {
      MenuWhen(menulet->BusName(), c.refusal);
    }
    for (int open = 0; open < 3; ++open) {
      client_.Call({menulet->BusName(), "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", "i", "0"});
      std::this_thread::sleep_for(300ms);
    }
    EXPECT_FALSE(fs::exists(theirs + "/evil-ran"));
  }
}

// Such a file is refused rather than read (one of zeros without end once took the tray's memory)
// and the run does not go ahead on the defaults as if there were none.
TEST_F(PluginTest, AValuesFileThatIsNoReadableSmallPlainFileOfThisUserStopsTheRunAndSaysWhy) {
  const std::string vars = folder_ + "/opened.1h+.sh.vars.json";
  struct Case {
    std::function<void()> make;
    std::string reason;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {[&] { fs::create_symlink("/dev/zero", vars); }, "is a link"},
      {[&] { ::mkfifo(vars.c_str(), 0600); }, "is not a plain file"},
      {[&] { std::ofstream(vars) << std::string(256 * 1024 + 1, ' '); }, "is larger than 256 KiB"},
      {[&] {
         std::ofstream(vars) << "{}";
         ::chown(vars.c_str(), 65534, 65534);
       },
       "belongs to another user", true},
      {[&] { std::ofstream(vars) << "[]"; }, "could not be read: expected an object, found array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    if (c.needsRoot && ::geteuid() != 0) continue;
    fs::remove(vars);
    c.make();
    const std::string reason = "opened.1h+.sh.vars.json " + c.reason;
    const auto menulet = Show("opened.1h+.sh");
    EXPECT_EQ(labels(MenuWhen(menulet->BusName(), reason)), (std::vector<std::string>{reason, "-", "Refresh", "Own"}));
    EXPECT_EQ(Runs(), 0u);
  }
}

TEST_F(PluginTest, RunsAgainWhenItsMenuOpens) {
  const auto menulet = Show("opened.1h+.sh");
  const std::string name = menulet->BusName();
  // The first run must be over before the menu is opened, or the second could not be told from it.
  ASSERT_TRUE(LabelBecomes(name, "Runs 1"));
  client_.Call({name, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow", "i", "0"});
  EXPECT_TRUE(LabelBecomes(name, "Runs 2"));
  // A submenu's opening is no reason.
  client_.Call({name, "/MenuBar", "com.canonical.dbusmenu", "AboutToShowGroup", "ai", "1", "1"});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Runs(), 2u);
}

TEST_F(PluginTest, ATitlesImageBecomesTheIconAndALinesItsIconData) {
  const auto menulet = Show("image.1h.sh");
  const std::string name = menulet->BusName();
  // Only waits for the plugin's menu, so that the row "Dot" exists when its properties are read
  // below.
  MenuWhen(name, "Dot");
  EXPECT_TRUE(WaitFor([&] {
    // Width, height and the four ARGB bytes of a single pixel, in place of the host's own 2 by 2
    // icon.
    return client_.ItemProperty(name, "IconPixmap")["data"] == Json({{1, 1, {255, 255, 0, 0}}});
  })) << client_.ItemProperty(name, "IconPixmap").dump();
  const auto icon = Properties(name, "Dot")["icon-data"]["data"];
  ASSERT_TRUE(icon.is_array());
  EXPECT_EQ(icon.size(), 70u);  // the PNG's bytes
}

// Panels that draw no label beside an icon show a plugin's short title in the icon itself;
// GNOME's draws the label, so there the host keeps its icon.
TEST_F(PluginTest, AShortTitleIsDrawnIntoTheIconExceptOnGnome) {
  struct Case {
    const char* desktop;
    bool drawn;
  };
  // XDG_CURRENT_DESKTOP is a list separated by colons, so GNOME has to be recognised as one of its
  // entries.
  for (const Case& c : {Case{"XFCE", true}, Case{"ubuntu:GNOME", false}}) {
    SCOPED_TRACE(c.desktop);
    const auto menulet = Show("short.1h.sh", 0700, 0700, {{"XDG_CURRENT_DESKTOP", c.desktop}});
    const std::string name = menulet->BusName();
    // Waits for the title first: the host's own icon could be showing before the plugin has run,
    // and the GNOME case would then pass without testing anything.
    ASSERT_TRUE(LabelBecomes(name, "21\u00B0"));
    const Json expected = c.drawn ? DrawnIcon("21\u00B0") : Json({{2, 2, TwoByTwoArgb()}});
    EXPECT_TRUE(WaitFor([&] { return client_.ItemProperty(name, "IconPixmap")["data"] == expected; }))
        << client_.ItemProperty(name, "IconPixmap").dump().substr(0, 200);
  }
}

TEST_F(PluginTest, AStreamingPluginReplacesItsMenuAtEveryTildeLine) {
  const auto menulet = Show("stream.1h.sh");
  const std::string name = menulet->BusName();
  // The first title is checked before the second menu, which replaces it for good. The exact list
  // below shows that no row of the first menu is left over.
  EXPECT_TRUE(LabelBecomes(name, "One"));
  EXPECT_EQ(labels(MenuWhen(name, "Second menu")), (std::vector<std::string>{"Second menu", "-", "Refresh", "Own"}));
  EXPECT_EQ(Label(name), "Two");
}

// D-Bus strings must be valid UTF-8, so such bytes cannot be passed on as they are. The letters
// around them have to survive, in the menu as well as in the title.
TEST_F(PluginTest, BytesThatAreNoUtf8ShowAsReplacementCharacters) {
  const auto menulet = Show("latin1.1h.sh");
  const std::string name = menulet->BusName();
  EXPECT_EQ(labels(MenuWhen(name, "Na\uFFFDve")), (std::vector<std::string>{"Na\uFFFDve", "-", "Refresh", "Own"}));
  EXPECT_TRUE(LabelBecomes(name, "Caf\uFFFD"));
}

}  // namespace
}  // namespace orvane::traytest
