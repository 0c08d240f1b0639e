/*
 * Runs the configuration class `Base` and the host registry `Hosts` mostly through real settings
 * files. The fixture gives a test its own folder: `store` puts a file there, `loaded` makes a
 * `Base` and loads it, and `Save` or `Encode` yields text to compare. The file on disk is the only
 * state that passes from one `Base` to the next, so a second `loaded()` stands for another program
 * start. `Load` succeeds once per object, so a test stores its file first and makes a new object
 * for another load. The port and `Hosts` tests at the end work in memory alone.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "build_settings.h"
#include "common/icons.h"
#include "orvane/config/cfg.h"
#include "unit/temp_dir.h"

namespace orvane {
namespace {

// A configuration whose application data folder lies in a fresh temporary folder.
class ConfigTest : public ::testing::Test {
 protected:
  // Builds the object without loading it, for tests that expect `Load` to fail. The second
  // argument turns up again as the location of the default "Program folder" entry.
  std::unique_ptr<Base> make() { return std::make_unique<Base>(shortdir::AppDataDir(home_.str()), "/opt/orvane/"); }
  std::filesystem::path file() const { return home_.path() / "Drelling" / "Orvane" / "settings.json"; }
  void store(std::string_view content) { testing::writeFile(file(), content); }
  // Uses EXPECT because gtest's ASSERT macros return without a value, which a function with a
  // result can't do. After a failed load the message is recorded and the test goes on with the
  // object as it is.
  std::unique_ptr<Base> loaded() {
    auto cfg = make();
    auto r = cfg->Load();
    EXPECT_TRUE(r) << r.error();
    return cfg;
  }

  // gtest builds a new fixture object for each test, so no settings file carries over from one
  // test to another.
  testing::TempDir home_;
};

TEST_F(ConfigTest, AFirstStartUsesTheDefaultsAndWritesNothing) {
  auto cfg = loaded();
  EXPECT_TRUE(cfg->Firstload);
  EXPECT_FALSE(std::filesystem::exists(file()));
  // Loading creates the folder for the settings file, though not the file itself.
  EXPECT_TRUE(std::filesystem::is_directory(file().parent_path()));
  EXPECT_EQ(cfg->LocalPortGet(), 28100);
  EXPECT_EQ(cfg->Version, build::kVersion);
  EXPECT_TRUE(cfg->UpdateNotify);
  EXPECT_TRUE(cfg->AutoRestart);
  EXPECT_FALSE(cfg->LocalPortExpose);

  // The registry's keys are the ids as decimal text, so host 5 is found under "5".
  ASSERT_EQ(cfg->Registry.items().size(), 1u);
  const auto host = cfg->Registry.items().at("5");
  const Response& tray = host->Description;
  EXPECT_EQ(tray.ID, 5);
  EXPECT_EQ(tray.Name, "Kestrel");
  EXPECT_EQ(tray.Tooltip, "Default custom tray");
  EXPECT_TRUE(tray.ShowName);
  EXPECT_TRUE(host->AutoStart);
  EXPECT_TRUE(tray.Icon.IsDefault);
  EXPECT_EQ(tray.Icon.Defaultname, "kestrel");
  EXPECT_EQ(tray.Icon.B64, *icons::GetB64("kestrel"));

  struct Expected {
    std::string_view name, type, tooltip;
  };
  // The default menu in display order. A name or tooltip made from a template shows a question
  // mark for each placeholder until there are values: two placeholders give "Weather ?, ?".
  constexpr std::array<Expected, 9> menu{{{"Settings", "settings", "Open settings"},
                                          {"Program folder", "openfolder", "Opens the Orvane base folder"},
                                          {"About", "openurl", "More information"},
                                          {"", "separator", ""},
                                          {"DuckDuckGo", "openurl", "Go to duckduckgo.com"},
                                          {"YouTube", "openurl", "Open Youtube"},
                                          {"Drelling", "openurl", "Open drelling.com"},
                                          {"", "separator", ""},
                                          {"Weather ?, ?", "apiget", "Currently ? °C"}}};
  // Must stop the test on a mismatch, since the loop and the fixed indexes 1 and 8 below would
  // otherwise read past the end.
  ASSERT_EQ(tray.Entries.size(), menu.size());
  for (std::size_t i = 0; i < menu.size(); ++i) {
    const Entry& e = tray.Entries[i];
    // Entry ids start at 11 within a host and follow the menu order: index 0 has 11 and index 8
    // has 19.
    EXPECT_EQ(e.ID, static_cast<std::int64_t>(11 + i));
    EXPECT_EQ(e.Name, menu[i].name);
    EXPECT_EQ(e.Type, menu[i].type);
    EXPECT_EQ(e.Tooltip, menu[i].tooltip);
  }
  EXPECT_TRUE(std::holds_alternative<std::monostate>(tray.Entries[0].Data));
  EXPECT_EQ(std::get<EntryOpenFolderData>(tray.Entries[1].Data).Location, "/opt/orvane/");
  const auto& api = std::get<ApiGetData>(tray.Entries[8].Data);
  EXPECT_EQ(api.ApiUrl, "http://127.0.0.1:28100/api/example");
  EXPECT_EQ(api.Interval, 30);
  EXPECT_EQ(api.TemplateName, "Weather {{[[0]].City}}, {{[[0]].Country}}");
  EXPECT_EQ(api.TemplateTooltip, "Currently {{[[0]].Temperature.celcius}} °C");
  EXPECT_EQ(api.TemplateUrl, "https://www.bing.com/search?q=weather {{[[0]].City}} {{[[0]].Country}}");
  EXPECT_EQ(api.TemplateCommand, "");
  EXPECT_EQ(api.DType, "openurl");
  // The next host id is one above the highest host id, here 5 + 1. The entry ids 11 to 19 don't
  // count towards it.
  EXPECT_EQ(cfg->NewID(), 6);
}

TEST_F(ConfigTest, SaveWritesTheWholeConfigurationCompactlyInMemberOrder) {
  auto cfg = loaded();
  ASSERT_TRUE(cfg->Save());
  const std::string text = testing::readFile(file());
  const std::string b64 = *icons::GetB64("kestrel");
  // Only the start and the end of the file are spelled out. Member order matters here, as the
  // comparison is on text: an entry's id, for one, comes after its data.
  const std::string expectedStart =
      R"({"local_port":28100,"version":")" + std::string(build::kVersion) +
      R"(","tray_hosts":{"5":{"icon":{"IsDefault":true,"Defaultname":"kestrel","B64":")" + b64 +
      R"("},"name":"Kestrel","tooltip":"Default custom tray","tentries":[)"
      R"({"name":"Settings","dtype":"settings","tooltip":"Open settings","data":null,"id":11},)"
      R"({"name":"Program folder","dtype":"openfolder","tooltip":"Opens the Orvane base folder","data":{"location":"/opt/orvane/"},"id":12},)";
  EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
  const std::string expectedEnd =
      R"({"name":"Weather ?, ?","dtype":"apiget","tooltip":"Currently ? °C","data":{"apiurl":"http://127.0.0.1:28100/api/example",)"
      R"("interval":30,"template_name":"Weather {{[[0]].City}}, {{[[0]].Country}}","template_command":"",)"
      R"("template_url":"https://www.bing.com/search?q=weather {{[[0]].City}} {{[[0]].Country}}",)"
      R"("template_tooltip":"Currently {{[[0]].Temperature.celcius}} °C","dtype":"openurl"},"id":19}],)"
      R"("show_name":true,"id":5,"has_new_version":false,"hid":"","restartrequired":false,"state":0,"auto_start":true}},)"
      R"("update_notify":true,"auto_restart":true,"local_port_expose":false})";
  // Guards the subtraction below: the sizes are unsigned, so a shorter text would wrap round to a
  // huge position and `substr` would throw.
  ASSERT_GE(text.size(), expectedEnd.size());
  EXPECT_EQ(text.substr(text.size() - expectedEnd.size()), expectedEnd);
  // No file named like the settings file plus ".tmp" may be left behind after a save.
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));

  // What was saved loads back to the same configuration.
  auto again = loaded();
  EXPECT_FALSE(again->Firstload);
  EXPECT_EQ(again->Encode(), text);
}

// Save writes the file as it encodes it; a configuration of many pieces comes out whole.
TEST_F(ConfigTest, ALargeConfigurationIsSavedWholeAndLoadsBackTheSame) {
  auto cfg = loaded();
  // Copies the host by value, so changing the copies below leaves the registered host 5 alone.
  const Host defaults = *cfg->Registry.GetHost(5);
  for (int i = 0; i < 8; ++i) {
    Host host = defaults;
    // A new id is what makes `Update` add a host; with the copied id 5 it would replace the
    // default one. The registry ends up with nine hosts.
    host.Description.ID = cfg->NewID();
    cfg->Registry.Update(host);
  }
  const std::string encoded = cfg->Encode();
  // Keeps the test meaningful: if the default host shrank, for instance through a smaller icon,
  // the configuration might no longer be large and the comparisons below would prove little.
  ASSERT_GT(encoded.size(), 1'000'000u);
  ASSERT_TRUE(cfg->Save());
  EXPECT_EQ(testing::readFile(file()), encoded);
  EXPECT_EQ(loaded()->Encode(), encoded);
}

// `entries` is the inside of the "tentries" array, without its brackets. `hostMembers` is pasted
// straight after another member and so brings its own leading comma; left empty, it adds nothing.
// The cases cover "icon_text" absent, true and false, and each must survive as it is: false is not
// the same as absent.
struct StoredMenu {
  const char* what;
  std::string entries;
  std::string hostMembers = "";  // after the liveness key
};

// The stored text must already be in the form `Save` writes: compact, in member order, with <, >
// and & escaped. Any other spelling could load well and still differ when written back.
TEST_F(ConfigTest, AStoredFileLoadsAndIsWrittenBackByteForByte) {
  // Ends in a comma because the entry's id follows it. "in_panel" is written here because it is
  // true; the default weather entry, which doesn't set it, is saved without that member.
  const std::string api =
      R"("data":{"apiurl":"http://127.0.0.1:28100/api/example","interval":30,"template_name":"Weather {{[[0]].City}}",)"
      R"("template_command":"","template_url":"","template_tooltip":"","dtype":"nothing","in_panel":true},)";
  const std::vector<StoredMenu> cases{
      {"entries of every kind but submenus",
       R"({"name":"Settings","dtype":"settings","tooltip":"","data":null,"id":0},)"
       R"({"name":"Tmp","dtype":"openfolder","tooltip":"","data":{"location":"/tmp"},"id":11},)"
       R"({"name":"Site","dtype":"openurl","tooltip":"t","data":{"location":"https://example.org/"},"id":12},)"
       // Stored with <>& escaped.
       "{\"name\":\"Run\",\"dtype\":\"command\",\"tooltip\":\"\",\"data\":{\"command\":\"echo a \\u0026 "
       "b\"},\"id\":13},"
       R"({"name":"","dtype":"separator","tooltip":"","data":null,"id":14},)"
       R"({"name":"Weather ?","dtype":"apiget","tooltip":"",)" +
           api + R"("id":15})"},
      {"an API entry two submenus deep",
       R"({"name":"One","dtype":"submenu","tooltip":"first","data":{"entries":[)"
       R"({"name":"Site","dtype":"openurl","tooltip":"","data":{"location":"u"},"id":12},)"
       R"({"name":"Two","dtype":"submenu","tooltip":"","data":{"entries":[)"
       R"({"name":"Weather ?","dtype":"apiget","tooltip":"",)" +
           api +
           R"("id":14}]},"id":13}]},"id":11},)"
           R"({"name":"Empty","dtype":"submenu","tooltip":"","data":{"entries":[]},"id":15})"},
      {"the panel text drawn into the icon",
       R"({"name":"Weather ?","dtype":"apiget","tooltip":"",)" + api + R"("id":15})", R"(,"icon_text":true)"},
      {"the panel text turned off for the icon",
       R"({"name":"Settings","dtype":"settings","tooltip":"","data":null,"id":0})", R"(,"icon_text":false)"},
  };
  for (const auto& c : cases) {
    // Adds the case's name to any failure in this round of the loop, including those reported from
    // inside `loaded`.
    SCOPED_TRACE(c.what);
    const std::string stored =
        R"({"local_port":28100,"version":"0.1.0","tray_hosts":{"5":{"icon":{"IsDefault":false,"Defaultname":"",)"
        R"("B64":"AAABAA=="},"name":"Menu","tooltip":"","tentries":[)" +
        c.entries + R"(],"show_name":true,"id":5,"has_new_version":false,"hid":"")" + c.hostMembers +
        R"(,"restartrequired":false,"state":0,"auto_start":false}},"update_notify":true,"auto_restart":false,)"
        R"("local_port_expose":false})";
    // Replaces the file of the case before; all cases share the test's one folder.
    store(stored);
    auto cfg = loaded();
    ASSERT_TRUE(cfg->Save());
    EXPECT_EQ(testing::readFile(file()), stored);
  }
}

TEST_F(ConfigTest, TheExposurePasswordHashIsWrittenOnlyOnceSetAndReadsBackTheSame) {
  const std::string before =
      R"({"local_port":28100,"version":"0.1.0","tray_hosts":{},"update_notify":true,"auto_restart":true,)"
      R"("local_port_expose":false})";
  store(before);
  auto cfg = loaded();
  EXPECT_EQ(cfg->ExposePasswordHash(), "");
  // An empty hash leaves no trace in the file, so a configuration without a password keeps its
  // earlier form.
  EXPECT_EQ(cfg->Encode(), before);

  cfg->SetExposePasswordHash("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
  const std::string withHash = cfg->Encode();
  // Drops the closing brace of the old text and appends the new member with a brace of its own,
  // which pins the hash as the last member.
  EXPECT_EQ(withHash, before.substr(0, before.size() - 1) +
                          R"(,"expose_password_hash":"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA"})");
  store(withHash);
  auto again = loaded();
  EXPECT_EQ(again->ExposePasswordHash(), "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
  EXPECT_EQ(again->Encode(), withHash);
}

// Members missing from an existing file don't get the first-start defaults: `UpdateNotify` and
// `AutoRestart` are true without a file but false here. The port is the exception and still
// becomes 28100.
TEST_F(ConfigTest, AFileWithOnlyAnEmptyRegistryLoadsWithEmptyValues) {
  store(R"({"tray_hosts": {}})");
  auto cfg = loaded();
  EXPECT_FALSE(cfg->Firstload);
  EXPECT_EQ(cfg->LocalPortGet(), 28100);
  EXPECT_EQ(cfg->Version, "");
  EXPECT_FALSE(cfg->UpdateNotify);
  EXPECT_FALSE(cfg->AutoRestart);
  EXPECT_FALSE(cfg->LocalPortExpose);
  EXPECT_TRUE(cfg->Registry.items().empty());
  EXPECT_EQ(cfg->NewID(), 1);
}

// `State` and `RestartRequired` describe a running host and start afresh, while `HID` and
// `HasNewVersion` are kept. The null host "9" is dropped, which leaves two.
TEST_F(ConfigTest, LoadResetsRunStateAndRestoresEntryCountersAndIds) {
  store(R"({"local_port": 28107, "tray_hosts": {
      "7": {"id": 7, "name": "x", "state": 2, "restartrequired": true, "hid": "abcd", "has_new_version": true,
            "tentries": [{"id": 19, "dtype": "separator"}, {"id": 12, "dtype": "separator"}]},
      "42": {"id": 42, "name": "y"},
      "9": null}})");
  auto cfg = loaded();
  EXPECT_EQ(cfg->LocalPortGet(), 28107);
  ASSERT_EQ(cfg->Registry.items().size(), 2u);
  auto host = cfg->Registry.GetHost(7);
  ASSERT_TRUE(host);
  EXPECT_EQ(host->State, 0);
  EXPECT_FALSE(host->RestartRequired);
  EXPECT_EQ(host->Description.HID, "abcd");
  EXPECT_TRUE(host->Description.HasNewVersion);
  host->Description.AddEntry(Entry{.Type = "separator"});
  // Counts on from the highest stored id, not the last one: the entries have 19 and then 12, so
  // the next is 20. A host without entries starts at 11, as checked below.
  EXPECT_EQ(host->Description.Entries.back().ID, 20);
  auto empty = cfg->Registry.GetHost(42);
  empty->Description.AddEntry(Entry{});
  EXPECT_EQ(empty->Description.Entries.back().ID, 11);
  // One above the highest host id left, 42.
  EXPECT_EQ(cfg->NewID(), 43);
}

// For a built-in icon the name decides: both the unknown name and the stored image are replaced.
// An icon that isn't built in keeps its image, whatever its name.
TEST_F(ConfigTest, AnUnknownBuiltInIconBecomesBrick) {
  store(R"({"tray_hosts": {"5": {"id": 5, "icon": {"IsDefault": true, "Defaultname": "falcon", "B64": "old"}},
                           "6": {"id": 6, "icon": {"IsDefault": false, "Defaultname": "", "B64": "AAABAA=="}}}})");
  auto cfg = loaded();
  const auto builtIn = cfg->Registry.GetHost(5);
  EXPECT_EQ(builtIn->Description.Icon.Defaultname, "brick");
  EXPECT_EQ(builtIn->Description.Icon.B64, *icons::GetB64("brick"));
  EXPECT_EQ(cfg->Registry.GetHost(6)->Description.Icon.B64, "AAABAA==");
}

TEST_F(ConfigTest, EntryDataBecomesItsKindsRecordOrIsKeptAsRead) {
  // Each entry misses its kind's record in another way: a number as location, template members
  // left out, a string instead of an object, data on a separator, and an unknown kind.
  const std::string odd = R"([{"id":11,"dtype":"openurl","data":{"location":5}},)"
                          R"({"id":12,"dtype":"apiget","data":{"apiurl":"http://x","interval":30}},)"
                          R"({"id":13,"dtype":"command","data":"ls -l"},)"
                          R"({"id":14,"dtype":"separator","data":{"b":[1,2.5],"a":"<&>"}},)"
                          R"({"id":15,"dtype":"mystery","data":{"z":true}}])";
  // Host 6 holds data that differs but still converts: 12.9 is cut to 12, "Location" is accepted
  // for "location", and the extra member is ignored.
  store(R"({"tray_hosts":{"5":{"id":5,"tentries":)" + odd + R"(,)" +
        R"("x":0},"6":{"id":6,"tentries":[{"id":11,"dtype":"apiget","data":{"apiurl":"http://x","interval":12.9,)"
        R"("template_name":"n","template_command":"","template_url":"","template_tooltip":"","dtype":"nothing"}},)"
        R"({"id":12,"dtype":"openurl","data":{"Location":"example.org","extra":1}},)"
        R"({"id":13,"dtype":"settings","data":null}]}}})");
  auto cfg = loaded();
  const auto keep = cfg->Registry.GetHost(5);
  for (const auto& entry : keep->Description.Entries) {
    EXPECT_TRUE(std::holds_alternative<nlohmann::json>(entry.Data)) << entry.ID;
  }
  const auto typed = cfg->Registry.GetHost(6);
  EXPECT_EQ(std::get<ApiGetData>(typed->Description.Entries[0].Data).Interval, 12);
  EXPECT_EQ(std::get<EntryOpenUrlData>(typed->Description.Entries[1].Data).Location, "example.org");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(typed->Description.Entries[2].Data));

  ASSERT_TRUE(cfg->Save());
  const std::string saved = testing::readFile(file());
  // Nothing of the odd data is lost: each comes back as it was read.
  for (std::string_view kept :
       {R"("data":{"location":5})", R"("data":{"apiurl":"http://x","interval":30})", R"("data":"ls -l")",
        R"("data":{"a":"\u003c\u0026\u003e","b":[1,2.5]})", R"("data":{"z":true})"}) {
    // Kept data has the same value but not always the same bytes: object keys come out sorted, so
    // "b" before "a" is saved the other way round, and <, & and > are escaped.
    EXPECT_NE(saved.find(kept), std::string::npos) << kept;
  }
  // Converted data is saved from its record, so the cut interval, the lower-case key and the loss
  // of "extra" become permanent with the first save.
  EXPECT_NE(saved.find(R"("interval":12,"template_name":"n")"), std::string::npos);
  EXPECT_NE(saved.find(R"("data":{"location":"example.org"})"), std::string::npos);
}

// Holds views only, so a text built at run time, like `deep` below, has to outlive the cases.
struct BrokenFile {
  std::string_view content;
  std::string_view mentions;
};

TEST_F(ConfigTest, AFileThatCannotBeReadFailsWithItsPathAndPosition) {
  // The text before the brackets is 44 characters long and opens five levels. Brackets 1 to 59
  // reach level 64 at column 103; the 60th, at column 104, is the first one too deep.
  const std::string deep = R"({"tray_hosts": {"5": {"tentries": [{"data": )" + std::string(200'000, '[') +
                           std::string(200'000, ']') + "}]}}}";
  // Columns count from 1. In "{} trailing" the t and r could still begin the word true, so the
  // error falls on the a in column 6. Unlike an entry's interval, the port refuses a fraction
  // instead of cutting it.
  const std::array cases{
      BrokenFile{"", "line 1, column 1"},
      BrokenFile{"{\"local_port\": 28100,\n \"version\": }", "line 2, column 13"},
      BrokenFile{R"({"local_port": "28100"})", "local_port: expected an integer, found string"},
      BrokenFile{R"({"local_port": 28100.5})", "local_port: expected an integer, found a fraction"},
      BrokenFile{R"({"tray_hosts": {"5": {"tentries": [{"id": "x"}]}}})", "tray_hosts.5.tentries[0].id"},
      BrokenFile{R"({"tray_hosts": []})", "tray_hosts: expected an object, found array"},
      BrokenFile{R"([1])", "expected an object, found array"},
      BrokenFile{"{} trailing", "line 1, column 6"},
      BrokenFile{deep, "nested more than 64 deep at line 1, column 104"},
  };
  for (const auto& c : cases) {
    store(c.content);
    auto cfg = make();
    auto r = cfg->Load();
    ASSERT_FALSE(r) << c.content;
    // The message has to name the file as well as the spot, so that a user can find and mend it.
    EXPECT_NE(r.error().find(file().string()), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(c.mentions), std::string::npos) << r.error();
    // A failed load may be retried; nothing was marked loaded.
    EXPECT_FALSE(cfg->Load());
  }
}

// Only a successful load uses up the object; after a failed one, `Load` may be called again.
TEST_F(ConfigTest, LoadsOnlyOnce) {
  auto cfg = loaded();
  auto again = cfg->Load();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "config manager already loaded");
}

TEST_F(ConfigTest, ASettingsFileThatIsAFolderFailsTheLoad) {
  // Makes a folder at the very path of the settings file, so that both reading and replacing it
  // fail.
  std::filesystem::create_directories(file());
  auto cfg = make();
  EXPECT_FALSE(cfg->Load());
  const auto saved = cfg->Save();
  ASSERT_FALSE(saved);
  // The system's reason alone, without the path: the page shows it.
  EXPECT_EQ(saved.error(), "Is a directory");
}

// The first port comes after the last, so that a server that found them all taken has tried
// every one; from outside, a port within reach of a second start's probe.
TEST(MoveToNextPort, MovesThroughTheRangeAndRoundToItsFirstPort) {
  // The range is 28100 to 28125 with both ends included. 28099 and 28126 lie just outside it and
  // would show a bound that is off by one.
  constexpr std::array<std::pair<std::int64_t, std::int64_t>, 6> cases{
      {{28100, 28101}, {28124, 28125}, {28125, 28100}, {8080, 28100}, {28099, 28100}, {28126, 28100}}};
  for (const auto& [from, to] : cases) {
    // The port moves in memory without `Load` or `Save`, so the folder needn't exist.
    Base cfg(shortdir::AppDataDir("/nonexistent"), "");
    cfg.SetLocalPort(from);
    cfg.MoveToNextPort();
    EXPECT_EQ(cfg.LocalPortGet(), to) << from;
  }
}

TEST(Hosts, ListsByNameByteByByte) {
  Hosts hosts;
  // The expected order is exactly the reverse of the ids, so a list sorted by id or left in
  // insertion order would fail. Capitals come before small letters in byte order, and the empty
  // name comes first.
  for (auto [id, name] : {std::pair{1, "beta"}, {2, "alpha"}, {3, "Alpha"}, {4, ""}}) {
    Host h;
    h.Description.ID = id;
    h.Description.Name = name;
    hosts.Update(h);
  }
  std::vector<std::string> names;
  for (const auto& h : hosts.GetList()) names.push_back(h->Description.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"", "Alpha", "alpha", "beta"}));
  EXPECT_TRUE(Hosts{}.GetList().empty());
}

TEST(Hosts, FindsUpdatesAndDeletesByTheRecordsId) {
  Hosts hosts;
  Host h;
  h.Description.ID = 10;
  h.Description.Name = "first";
  // `Update` stores a copy and returns the stored host, the same one `GetHost` finds, so later
  // changes to `h` don't reach the registry.
  auto stored = hosts.Update(h);
  h.Description.Name = "caller's copy changed later";
  EXPECT_EQ(stored->Description.Name, "first");
  EXPECT_EQ(hosts.GetHost(10), stored);
  EXPECT_EQ(hosts.items().begin()->first, "10");

  Host replacement;
  replacement.Description.ID = 10;
  replacement.Description.Name = "second";
  // The same id replaces the host instead of adding a second one, so the size stays at 1.
  hosts.Update(replacement);
  EXPECT_EQ(hosts.items().size(), 1u);
  EXPECT_EQ(hosts.GetHost(10)->Description.Name, "second");

  // The result tells whether there was a host to delete; an unknown id changes nothing.
  EXPECT_FALSE(hosts.Delete(11));
  EXPECT_EQ(hosts.items().size(), 1u);
  EXPECT_TRUE(hosts.Delete(10));
  EXPECT_FALSE(hosts.GetHost(10));
}

}  // namespace
}  // namespace orvane
