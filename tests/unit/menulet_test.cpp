#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "menulet/actions.h"
#include "menulet/app.h"
#include "menulet/menu.h"
#include "menulet/sni_parts.h"
#include "menulet/tray.h"
#include "unit/planned_lines.h"

namespace orvane::menulet {
namespace {

using namespace std::chrono_literals;
using testing::Describe;

constexpr const char* kApiData =
    R"({"apiurl":"http://127.0.0.1:1/feed","interval":30.9,"template_name":"W {{a}}","template_command":"",)"
    R"("template_url":"","template_tooltip":"","dtype":"openurl"})";

// As the server sends it: its own members beside the description's, entries of every kind,
// and some whose data do not decode.
std::string descriptionJson(bool newVersion) {
  return std::string(R"({"icon":{"IsDefault":true,"Defaultname":"brick","B64":""},"name":"Host","tooltip":"Tip",)") +
         R"("show_name":true,"id":7,"has_new_version":)" + (newVersion ? "true" : "false") +
         R"(,"hid":"k3y9","restartrequired":true,"state":2,"auto_start":false,"tentries":[)"
         R"({"name":"","dtype":"separator","tooltip":"","data":null,"id":11},)"
         R"({"name":"Site","dtype":"openurl","tooltip":"t","data":{"location":"example.org","extra":1},"id":12},)"
         R"({"name":"No data","dtype":"openurl","tooltip":"","data":null,"id":13},)"
         R"({"name":"Number","dtype":"openurl","tooltip":"","data":{"location":5},"id":14},)"
         R"({"name":"Wrong case","dtype":"OpenURL","tooltip":"","data":{"location":"x"},"id":15},)"
         R"({"name":"Folder","dtype":"openfolder","tooltip":"","data":{"LOCATION":"/srv/a b/"},"id":16},)"
         R"({"name":"Listed","dtype":"openfolder","tooltip":"","data":["/srv"],"id":17},)"
         R"({"name":"Run","dtype":"command","tooltip":"","data":{"command":"prog  -o \"x y\""},"id":18},)"
         R"({"name":"Settings","dtype":"settings","tooltip":"","data":{"location":3},"id":19},)"
         R"({"name":"Weather","dtype":"apiget","tooltip":"","data":)" +
         kApiData +
         R"(,"id":20},)"
         R"({"name":"Half API","dtype":"apiget","tooltip":"","data":{"apiurl":"http://x/"},"id":21},)"
         R"({"name":"Text data","dtype":"command","tooltip":"","data":"prog","id":22},)"
         R"({"name":"","dtype":"separator","tooltip":"","data":null,"id":23},)"
         R"({"name":"","dtype":"separator","tooltip":"","data":null,"id":24}]})";
}

TEST(PlanMenu, ListsEveryEntryInOrderLessThoseThatDoNotDecode) {
  const auto description = DecodeDescription(descriptionJson(true));
  ASSERT_TRUE(description) << description.error();
  EXPECT_EQ(Describe(PlanMenu(*description)), (std::vector<std::string>{
                                                  "New update | settings",
                                                  " | separator",
                                                  "Site | url example.org",
                                                  "No data | url ",
                                                  "Folder | folder /srv/a b/",
                                                  "Run | run prog [] [-o] [\"x] [y\"]",
                                                  "Settings | settings",
                                                  "Weather | api http://127.0.0.1:1/feed every 30",
                                                  " | separator",
                                                  " | separator",
                                              }));
}

// A submenu's entries decode one by one, as the top level's do: one that does not is left out,
// and a submenu whose own data do not decode is left out with all it holds.
TEST(PlanMenu, PlansSubmenusWithTheirEntriesLessThoseThatDoNotDecode) {
  const auto description =
      DecodeDescription(std::string(R"({"id":7,"tentries":[)") +
                        R"({"name":"Links","dtype":"submenu","data":{"entries":[)"
                        R"({"name":"Site","dtype":"openurl","data":{"location":"example.org"},"id":12},)"
                        R"({"name":"Number","dtype":"openurl","data":{"location":5},"id":13},)"
                        R"({"name":"","dtype":"separator","data":null,"id":14},)"
                        R"({"name":"More","dtype":"submenu","data":{"entries":[)"
                        R"({"name":"Run","dtype":"command","data":{"command":"prog -x"},"id":16},)"
                        R"({"name":"Weather","dtype":"apiget","data":)" +
                        kApiData +
                        R"(,"id":17},)"
                        R"({"name":"Half API","dtype":"apiget","data":{"apiurl":"http://x/"},"id":18}]},"id":15},)"
                        R"({"name":"Empty","dtype":"submenu","data":{"entries":[]},"id":19}]},"id":11},)"
                        R"({"name":"Listed","dtype":"submenu","data":{"entries":{"id":21}},"id":20},)"
                        R"({"name":"Bad id inside","dtype":"submenu","data":{"entries":[{"id":"x"}]},"id":22},)"
                        R"({"name":"No data","dtype":"submenu","data":null,"id":23},)"
                        R"({"name":"Settings","dtype":"settings","data":null,"id":24}]})");
  ASSERT_TRUE(description) << description.error();
  EXPECT_EQ(Describe(PlanMenu(*description)), (std::vector<std::string>{
                                                  "Links | submenu",
                                                  "  Site | url example.org",
                                                  "   | separator",
                                                  "  More | submenu",
                                                  "    Run | run prog [-x]",
                                                  "    Weather | api http://127.0.0.1:1/feed every 30",
                                                  "  Empty | submenu",
                                                  "No data | submenu",
                                                  "Settings | settings",
                                              }));
}

// A hand-edited file may nest without end; the tray stops at a generous depth.
TEST(PlanMenu, LeavesOutSubmenusNestedBeyondItsDepth) {
  Entry innermost{.Name = "Deep", .Type = std::string(kind::kOpenUrl), .Data = EntryOpenUrlData{"x"}};
  for (int i = 0; i < kMaxSubmenuDepth + 3; ++i) {
    Entry outer{.Name = "S", .Type = std::string(kind::kSubmenu), .Data = EntrySubmenuData{}};
    std::get<EntrySubmenuData>(outer.Data).Entries.push_back(std::move(innermost));
    innermost = std::move(outer);
  }
  Response description;
  description.Entries.push_back(std::move(innermost));
  const auto lines = Describe(PlanMenu(description));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kMaxSubmenuDepth));
  EXPECT_EQ(lines.back(), std::string(2 * (kMaxSubmenuDepth - 1), ' ') + "S | submenu");
}

TEST(PlanMenu, ShowsNoUpdateNoticeUnlessAnnounced) {
  const auto description = DecodeDescription(descriptionJson(false));
  ASSERT_TRUE(description) << description.error();
  const auto lines = PlanMenu(*description);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(Describe(lines.front()), " | separator");
}

// The text beside the icon: one API line's live title, else the host's name if asked for.
TEST(PanelText, IsTheFirstPanelLinesTitleElseTheNameWhenShown) {
  const auto api = [](const std::string& name, bool inPanel) {
    ApiGetData data;
    data.ApiUrl = "http://127.0.0.1:1/";
    data.InPanel = inPanel;
    return Entry{.Name = name, .Type = std::string(kind::kApiGet), .Data = data};
  };
  // In the panel by its data, but its data do not decode: it is in no menu.
  const Entry broken{.Name = "Broken", .Type = std::string(kind::kApiGet), .Data = nlohmann::json{{"in_panel", true}}};
  const Entry site{.Name = "Site", .Type = std::string(kind::kOpenUrl), .Data = nlohmann::json{{"location", "x"}}};
  // As read from the wire: a submenu's data and its entries' data are generic.
  const auto submenu = [](const std::string& name, const std::vector<Entry>& entries) {
    nlohmann::json inner = nlohmann::json::array();
    for (const auto& e : entries) inner.push_back(nlohmann::json::parse(ToJson(e)));
    return Entry{.Name = name, .Type = std::string(kind::kSubmenu), .Data = nlohmann::json{{"entries", inner}}};
  };
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    bool showName;
    std::string text;
    std::vector<std::string> inPanel;  // titles of the lines marked
  };
  const Case cases[] = {
      {"one line in the panel", {site, api("A ?", false), api("B ?", true)}, false, "B ?", {"B ?"}},
      {"the line wins over the name", {api("A ?", true)}, true, "A ?", {"A ?"}},
      {"several: the first in menu order",
       {api("A ?", false), api("B ?", true), api("C ?", true)},
       false,
       "B ?",
       {"B ?"}},
      {"one that is in no menu gives way", {broken, api("C ?", true)}, false, "C ?", {"C ?"}},
      {"one in a submenu of a submenu",
       {site, submenu("S", {submenu("T", {api("A ?", true)})})},
       false,
       "A ?",
       {"A ?"}},
      {"depth first: a submenu's line before a later one",
       {submenu("S", {api("A ?", false), api("B ?", true)}), api("C ?", true)},
       false,
       "B ?",
       {"B ?"}},
      {"depth first: an earlier line before a submenu's",
       {api("C ?", true), submenu("S", {api("B ?", true)})},
       false,
       "C ?",
       {"C ?"}},
      {"none, the name shown", {site, api("A ?", false)}, true, "Host", {}},
      {"none, the name not shown", {site, api("A ?", false)}, false, "", {}},
      {"no entries at all", {}, true, "Host", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response description;
    description.Name = "Host";
    description.ShowName = c.showName;
    description.HasNewVersion = true;  // the notice is never in the panel
    description.Entries = c.entries;
    const auto lines = PlanMenu(description);
    std::vector<std::string> marked;
    const std::function<void(const std::vector<PlannedLine>&)> mark = [&](const std::vector<PlannedLine>& planned) {
      for (const auto& line : planned) {
        if (line.inPanel) marked.push_back(line.title);
        if (const auto* inner = std::get_if<SubmenuLine>(&line.action)) mark(inner->lines);
      }
    };
    mark(lines);
    EXPECT_EQ(marked, c.inPanel);
    EXPECT_EQ(PanelText(description, lines), c.text);
  }
}

TEST(FailureNote, IsOneShortLineWithWhatFailedFirst) {
  const std::string face = "\xF0\x9F\x98\x80";  // two UTF-16 units
  const std::string ellipsis = "\xE2\x80\xA6";
  struct Case {
    const char* what;
    std::string reason;
    std::string note;
  };
  const Case cases[] = {
      {"fetch failed", "HTTP 500", "fetch failed: HTTP 500"},
      {"template", "key City not found", "template: key City not found"},
      {"fetch failed", "Timeout was reached: Operation timed out\nafter 30000 ms",
       "fetch failed: Timeout was reached: Operation timed out"},
      {"fetch failed", "first\r\nsecond", "fetch failed: first"},
      {"template", "", "template: "},
      {"template", std::string(110, 'x'), "template: " + std::string(110, 'x')},  // 120 units: fits
      {"template", std::string(111, 'x'), "template: " + std::string(109, 'x') + ellipsis},
      {"template", std::string(108, 'x') + face, "template: " + std::string(108, 'x') + face},
      {"template", std::string(108, 'x') + face + "y", "template: " + std::string(108, 'x') + ellipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureNote(c.what, c.reason), c.note) << c.reason;
}

TEST(FailedTitle, PutsAWarningSignBeforeTheTitle) {
  EXPECT_EQ(FailedTitle("Weather Paris"), "\xE2\x9A\xA0 Weather Paris");
  EXPECT_EQ(FailedTitle(""), "\xE2\x9A\xA0 ");
}

TEST(DecodeDescription, RefusesBodiesThatAreNoDescription) {
  const struct {
    const char* body;
  } cases[] = {{""},
               {"null"},
               {"[]"},
               {"<html><body>Not Found</body></html>"},
               {R"({"id":"7"})"},
               {R"({"tentries":[{"id":1.5}]})"},
               {R"({"icon":{"B64":5}})"},
               {R"({"tentries":[{"dtype":"apiget","data":{"interval":1e400}}]})"}};
  for (const auto& c : cases) EXPECT_FALSE(DecodeDescription(c.body)) << c.body;
  EXPECT_TRUE(DecodeDescription("{}"));
}

TEST(CleanUrl, AddsHttpUnlessTheTextHoldsASchemeSeparator) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"example.org", "http://example.org"},
      {"example.org/a?b=1&c=2", "http://example.org/a?b=1&c=2"},
      {"https://example.org", "https://example.org"},
      {"ftp://files.example.org/x", "ftp://files.example.org/x"},
      {"mailto:someone@example.org", "http://mailto:someone@example.org"},
      {"example.org/?next=http://other", "example.org/?next=http://other"},
      {"", "http://"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanUrl(c.in), c.out) << c.in;
}

TEST(ApiAddress, OpensFetchedWebAddressesAndSchemesTheTemplateWritesItself) {
  const struct {
    const char* tmpl;
    const char* built;
    std::optional<std::string> opened;
  } cases[] = {
      {"{{url}}", "https://example.org/a?b=1&c=2#top", "https://example.org/a?b=1&c=2#top"},
      {"{{url}}", "HTTP://example.org", "HTTP://example.org"},
      {"{{host}}/x", "example.org/x", "http://example.org/x"},
      {"{{url}}", R"(http://example.org/a b"<c>)", "http://example.org/a%20b%22%3Cc%3E"},
      {"search.example/?q={{city}}", "search.example/?q=São Paulo", "http://search.example/?q=S%C3%A3o%20Paulo"},
      {"{{url}}", "http://example.org/100%25", "http://example.org/100%25"},
      // Fetched data naming another scheme.
      {"{{url}}", "file:///etc/passwd", std::nullopt},
      {"{{url}}", "smb://server/share", std::nullopt},
      {"{{url}}", "javascript://%0Aalert(1)", std::nullopt},
      {"{{scheme}}://x", "myhandler://x", std::nullopt},
      {"{{url}}", " http://example.org", std::nullopt},
      {"{{url}}", "example.org/?next=http://other", std::nullopt},
      // The template names the scheme itself.
      {"myhandler://open/{{id}}", "myhandler://open/7 8", "myhandler://open/7%208"},
      {"file:///srv/reports/{{name}}.pdf", "file:///srv/reports/q1.pdf", "file:///srv/reports/q1.pdf"},
      {"ftp://files.example.org/x", "ftp://files.example.org/x", "ftp://files.example.org/x"},
      // Without a "://" the address goes behind "http://" whatever the value says.
      {"{{url}}", "mailto:someone@example.org", "http://mailto:someone@example.org"},
      {"{{url}}", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ApiAddress(c.tmpl, c.built), c.opened) << c.tmpl << " / " << c.built;
}

TEST(SettingsAddress, NamesTheHostOnTheServersPort) {
  EXPECT_EQ(SettingsAddress(":28100", 5), "http://127.0.0.1:28100/?t=5");
  EXPECT_EQ(SettingsAddress(":28101", -1), "http://127.0.0.1:28101/?t=-1");
}

TEST(FolderForOpening, DropsOneTrailingSeparatorButKeepsTheRoot) {
  const struct {
    const char* in;
    char separator;
    const char* out;
  } cases[] = {
      {"/home/ann/", '/', "/home/ann"},   {"/home/ann//", '/', "/home/ann/"},
      {"/home/ann", '/', "/home/ann"},    {"/", '/', "/"},
      {"C:\\Users\\", '\\', "C:\\Users"}, {"a/", '\\', "a/"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderForOpening(c.in, c.separator), c.out) << c.in;
}

TEST(CheckArgs, WantsTwoArgumentsTheFirstWithAColon) {
  const struct {
    std::vector<std::string> argv;
    bool ok;
  } cases[] = {
      {{"menulet"}, false},
      {{"menulet", ":28100"}, false},
      {{"menulet", "28100", "5"}, false},
      {{"menulet", ":28100", "5"}, true},
      {{"menulet", "28:100", "5"}, true},
      {{"menulet", ":28100", "5", "more"}, true},
  };
  for (const auto& c : cases) {
    const auto args = checkArgs(c.argv);
    EXPECT_EQ(args.has_value(), c.ok) << c.argv.size();
    if (args) {
      EXPECT_EQ(args->portString, c.argv[1]);
      EXPECT_EQ(args->clientID, c.argv[2]);
    }
  }
  const auto args = checkArgs({"menulet", ":28100", "5"});
  ASSERT_TRUE(args);
  EXPECT_EQ(DescriptionPath(*args), "/tray/5");
  EXPECT_EQ(LivenessPath("ab12"), "/tray/key/ab12");
}

// The server is asked on 127.0.0.1 only: text around the port must not lead elsewhere.
TEST(ServerPort, IsAColonAndAPortNumberOnly) {
  const struct {
    const char* portString;
    std::optional<int> port;
  } cases[] = {
      {":28100", 28100},
      {":1", 1},
      {":65535", 65535},
      {":0", std::nullopt},
      {":65536", std::nullopt},
      {":-5", std::nullopt},
      {"28:100", std::nullopt},
      {":", std::nullopt},
      {":28100@example.com", std::nullopt},
      {":28100/x", std::nullopt},
      {": 28100", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerPort(c.portString), c.port) << c.portString;
}

TEST(Liveness, OnlyFalseOrNothingEndTheProcessAtOnce) {
  const struct {
    const char* name;
    Result<HttpResponse> answer;
    bool ends;
  } cases[] = {
      {"refused", Error{"Couldn't connect to server"}, false},
      {"false", HttpResponse{200, "false"}, true},
      {"empty body", HttpResponse{200, ""}, true},
      {"true", HttpResponse{200, "true\n"}, false},
      {"false with a line break", HttpResponse{200, "false\n"}, false},
      {"quoted false", HttpResponse{200, "\"false\""}, false},
      {"404 page", HttpResponse{404, "<html><body>404 Not Found</body></html>"}, false},
      {"500 false", HttpResponse{500, "false"}, true},
  };
  const Liveness::Clock::time_point start{};
  for (const auto& c : cases) {
    Liveness liveness(start);
    EXPECT_EQ(liveness.Ends(c.answer, start + kLivenessPeriod), c.ends) << c.name;
  }
}

// Seconds after the last answer at which each request ended, and whether it got one.
TEST(Liveness, FailedRequestsEndTheProcessOnlyOnceTheServerHasBeenSilentThirtySeconds) {
  struct Check {
    int at;
    bool answered;
  };
  const struct {
    const char* name;
    std::vector<Check> checks;
    bool ends;  // at the last check, and not before
  } cases[] = {
      {"silent 20 s", {{10, false}, {20, false}}, false},
      {"silent 30 s", {{10, false}, {20, false}, {30, false}}, true},
      {"one time-out of 10 s", {{20, false}}, false},
      {"time-outs that outlast the limit", {{20, false}, {40, false}}, true},
      {"an answer in between starts the count again", {{10, false}, {25, true}, {45, false}, {54, false}}, false},
      {"silent 30 s after the answer in between", {{10, false}, {25, true}, {45, false}, {55, false}}, true},
  };
  const Liveness::Clock::time_point start{};
  const Result<HttpResponse> none = Error{"Operation timed out"};
  const Result<HttpResponse> alive = HttpResponse{200, "true\n"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Liveness liveness(start);
    for (std::size_t i = 0; i < c.checks.size(); ++i) {
      const bool last = i + 1 == c.checks.size();
      EXPECT_EQ(liveness.Ends(c.checks[i].answered ? alive : none, start + std::chrono::seconds(c.checks[i].at)),
                last && c.ends)
          << "check " << i;
    }
  }
}

TEST(PollInterval, NeverBelowOneSecondNorBeyondTheClock) {
  EXPECT_EQ(PollInterval(-5), 1s);
  EXPECT_EQ(PollInterval(0), 1s);
  EXPECT_EQ(PollInterval(1), 1s);
  EXPECT_EQ(PollInterval(30), 30s);
  const auto longest = PollInterval(INT64_MAX);
  EXPECT_GT(longest, std::chrono::hours(24 * 365));
  // The sleep's deadline must stay representable.
  EXPECT_LT(longest, std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::duration::max()) / 2);
}

TEST(MenuLabel, DoublesEveryUnderscoreSoItShowsLiterally) {
  EXPECT_EQ(MenuLabel("a_b"), "a__b");
  EXPECT_EQ(MenuLabel("__init__"), "____init____");
  EXPECT_EQ(MenuLabel("Tom & Jerry"), "Tom & Jerry");
  EXPECT_EQ(MenuLabel(""), "");
}

TEST(LabelGuide, KeepsTheLongestLabelInCharacters) {
  struct Case {
    std::string guide;
    std::string label;
    std::string kept;
  };
  const Case cases[] = {
      {"", "", ""},
      {"", "12 C", "12 C"},
      {"12 C", "9 C", "12 C"},
      {"9 C", "12 C", "12 C"},
      {"abcd", "wxyz", "abcd"},                      // as long: the guide stays
      {"abcd", "\xC3\xA9\xC3\xA9\xC3\xA9", "abcd"},  // more bytes, fewer characters
      {"\xC3\xA9\xC3\xA9\xC3\xA9", "abcd", "abcd"},
      {"ab", "\xFF\xFE\xFD", "\xFF\xFE\xFD"},  // invalid bytes count one each
  };
  for (const auto& c : cases) EXPECT_EQ(LabelGuide(c.guide, c.label), c.kept) << c.guide << " / " << c.label;
}

TEST(ItemId, IsStableAndPlain) {
  EXPECT_EQ(ItemId("5"), "orvane-tray-5");
  EXPECT_EQ(ItemId("12"), "orvane-tray-12");
  EXPECT_EQ(ItemId(""), "orvane-tray");
  EXPECT_EQ(ItemId("5/../x y"), "orvane-tray-5xy");
}

// The menu's bookkeeping, without anything on screen.
class CountingTray : public Tray {
 public:
  void Run(std::function<void()>) override {}
  Result<void> SetIcon(std::span<const unsigned char>) override { return {}; }
  void SetTooltip(const std::string&) override {}
  void SetLabel(const std::string&) override {}
  void SetIconText(const IconText&) override {}
  void Remove() override {}
  int layouts = 0;
  std::vector<std::int32_t> changed;

 protected:
  void layoutChanged() override { ++layouts; }
  void lineChanged(std::int32_t id) override { changed.push_back(id); }
};

TEST(TrayMenu, GivesStableIdsInOrderAndAnnouncesOnlyRealChanges) {
  CountingTray tray;
  const auto first = tray.AddItem("First");
  tray.AddSeparator();
  const auto second = tray.AddItem("Second");
  const auto menu = tray.Menu();
  ASSERT_EQ(menu.lines.size(), 3u);
  EXPECT_EQ(first->id(), 1);
  EXPECT_EQ(menu.lines[1].id, 2);
  EXPECT_TRUE(menu.lines[1].separator);
  EXPECT_EQ(second->id(), 3);
  EXPECT_EQ(tray.layouts, 3);
  EXPECT_GT(menu.revision, 1u);

  tray.UpdateItem(*second, "Second");
  EXPECT_TRUE(tray.changed.empty());
  tray.UpdateItem(*second, "Second, later");
  EXPECT_EQ(tray.changed, (std::vector<std::int32_t>{3}));
  EXPECT_EQ(tray.Line(3)->title, "Second, later");
  EXPECT_EQ(tray.Menu().revision, menu.revision);  // a title is no change of layout
  tray.UpdateItem(*second, "Second, later", "fetch failed: HTTP 500");
  EXPECT_EQ(tray.changed, (std::vector<std::int32_t>{3, 3}));
  EXPECT_EQ(tray.Line(3)->note, "fetch failed: HTTP 500");
  tray.UpdateItem(*second, "Second, later");
  EXPECT_EQ(tray.changed, (std::vector<std::int32_t>{3, 3, 3}));
  EXPECT_EQ(tray.Line(3)->note, "");

  EXPECT_FALSE(tray.Click(0));
  EXPECT_FALSE(tray.Click(4));
  EXPECT_TRUE(tray.Click(2));  // a separator: accepted, nothing happens
}

TEST(TrayMenu, KeepsEachSubmenusLinesInOrderUnderIt) {
  CountingTray tray;
  const auto first = tray.AddItem("First");
  const auto outer = tray.AddSubmenu("Outer");
  const auto inOuter = tray.AddItem("In outer", outer);
  const auto inner = tray.AddSubmenu("Inner", outer);
  tray.AddSeparator(inner);
  const auto inInner = tray.AddItem("In inner", inner);
  const auto last = tray.AddItem("Last");
  tray.AddItem("In outer, later", outer);

  const auto menu = tray.Menu();
  const auto ids = [&](std::int32_t parent) {
    std::vector<std::int32_t> out;
    for (const auto* line : menu.Children(parent)) out.push_back(line->id);
    return out;
  };
  EXPECT_EQ(ids(0), (std::vector<std::int32_t>{first->id(), outer, last->id()}));
  EXPECT_EQ(ids(outer), (std::vector<std::int32_t>{inOuter->id(), inner, 8}));
  EXPECT_EQ(ids(inner), (std::vector<std::int32_t>{5, inInner->id()}));
  EXPECT_EQ(ids(first->id()), std::vector<std::int32_t>{});
  EXPECT_TRUE(menu.Find(outer)->submenu);
  EXPECT_EQ(menu.Find(outer)->title, "Outer");
  EXPECT_EQ(menu.Find(9), nullptr);

  tray.UpdateItem(*inInner, "In inner, later");
  EXPECT_EQ(tray.changed, (std::vector<std::int32_t>{inInner->id()}));
  EXPECT_TRUE(tray.Click(inner));  // a submenu line: accepted, nothing happens
}

TEST(TrayMenu, APluginsSameLinesAgainKeepTheirIdsAndOthersTakeNewOnes) {
  CountingTray tray;
  const auto lines = [](const char* second) {
    std::vector<MenuLine> out(2);
    out[0].submenu = true;
    out[0].title = "Parent";
    out[1].title = second;
    return out;
  };
  const std::vector<std::int32_t> parents{-1, 0};
  const auto first = tray.ReplacePluginLines(lines("Child"), parents);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(tray.Line(first[1])->parent, first[0]);
  const int layouts = tray.layouts;
  const auto revision = tray.Menu().revision;

  EXPECT_EQ(tray.ReplacePluginLines(lines("Child"), parents), first);
  EXPECT_EQ(tray.layouts, layouts);
  EXPECT_EQ(tray.Menu().revision, revision);

  const auto changed = tray.ReplacePluginLines(lines("Child, later"), parents);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_GT(changed[0], first[1]);
  EXPECT_EQ(tray.Line(changed[1])->parent, changed[0]);
  EXPECT_FALSE(tray.Line(first[1]));
  EXPECT_EQ(tray.layouts, layouts + 1);
}

TEST(ClickQueue, HandsAClickOnlyToAWaitingTask) {
  ClickQueue clicks;
  EXPECT_FALSE(clicks.Offer()) << "nobody waits: the click is dropped, not kept";

  std::atomic<int> handled = 0;
  std::thread task([&] {
    clicks.Wait();
    ++handled;
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!clicks.Offer() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  task.join();
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(clicks.Offer()) << "the task has ended; nothing may be queued for later";
}

}  // namespace
}  // namespace orvane::menulet
