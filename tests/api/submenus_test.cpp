// Submenus through the real server: adding into them, moving between lists, swapping within
// one, deleting them with what they hold, and the depth limit.
#include <gtest/gtest.h>

#include <map>

#include "api/forms.h"

namespace orvane::testing {
namespace {

// Host 5: submenus One (20) > Two (22) > Three (23, the third level) holding an API entry that
// has the panel, and Side (30) > Inner (31); its highest id is 31. Host 6 has a submenu 40.
const std::string kNested =
    R"({"tray_hosts":{"5":{"name":"Menu","id":5,"auto_start":false,"tentries":[)"
    R"({"name":"Settings","dtype":"settings","tooltip":"","data":null,"id":0},)"
    R"({"name":"","dtype":"separator","tooltip":"","data":null,"id":3},)"
    R"({"name":"One","dtype":"submenu","tooltip":"","data":{"entries":[)"
    R"({"name":"Site","dtype":"openurl","tooltip":"","data":{"location":"u"},"id":21},)"
    R"({"name":"Two","dtype":"submenu","tooltip":"","data":{"entries":[)"
    R"({"name":"Three","dtype":"submenu","tooltip":"","data":{"entries":[)"
    R"({"name":"Feed","dtype":"apiget","tooltip":"","data":{"apiurl":"http://127.0.0.1:28100/api/example",)"
    R"("interval":30,"template_name":"Feed","template_command":"","template_url":"","template_tooltip":"",)"
    R"("dtype":"nothing","in_panel":true},"id":24}]},"id":23}]},"id":22}]},"id":20},)"
    R"({"name":"Side","dtype":"submenu","tooltip":"","data":{"entries":[)"
    R"({"name":"Inner","dtype":"submenu","tooltip":"","data":{"entries":[]},"id":31}]},"id":30}]},)"
    R"("6":{"name":"Other","id":6,"auto_start":false,"tentries":[)"
    R"({"name":"Elsewhere","dtype":"submenu","tooltip":"","data":{"entries":[]},"id":40}]}}})";

// Asks the server anew on each call, so what a test compares is the state after its latest
// request, not a copy kept from before.
nlohmann::json host5() { return jsonOf(get(kPort, "/tray/5")); }
// Reads the file from disk without going through the server, so it shows what a restart would
// find. Hosts are keyed by their id as text, hence "5" and not 5.
nlohmann::json storedHost5(const Orvane& orvane) {
  return nlohmann::json::parse(readFile(orvane.settingsFile()))["tray_hosts"]["5"];
}

// The ids of every list of a menu: the top level under kTop, each submenu's under its id.
constexpr std::int64_t kTop = -1;
using Layout = std::map<std::int64_t, std::vector<std::int64_t>>;

// Walks depth first and records only ids and nesting. Names and data are left out, so a layout
// that matches says nothing about the contents of the entries.
void collect(const nlohmann::json& entries, std::int64_t holder, Layout& out) {
  // Indexing creates the list even when there are no entries, so an empty submenu appears as {31,
  // {}} and can be told from one that is gone. The reference stays valid through the recursion
  // because std::map never moves its elements on insertion.
  auto& ids = out[holder];
  for (const auto& e : entries) {
    ids.push_back(e["id"]);
    if (e["dtype"] == "submenu") collect(e["data"]["entries"], e["id"], out);
  }
}

// Takes the host's object, served or stored, since both carry "tentries". Comparing two layouts
// checks the order within each list as well as which list an id stands in.
Layout layoutOf(const nlohmann::json& host) {
  Layout layout;
  collect(host["tentries"], kTop, layout);
  return layout;
}

// The layout of kNested. Tests copy it and apply their changes to the copy, so a change to the ids
// in kNested has to be made here too.
const Layout kNestedLayout{{kTop, {0, 3, 20, 30}}, {20, {21, 22}}, {22, {23}}, {23, {24}}, {30, {31}}, {31, {}}};

// The entry with this id at any depth; null when there is none.
nlohmann::json entryWithId(const nlohmann::json& entries, std::int64_t id) {
  // An entry is compared before its own contents are searched, and the result is a copy, so
  // changing it does not touch the menu.
  for (const auto& e : entries) {
    if (e["id"] == id) return e;
    if (e["dtype"] == "submenu") {
      // Only a hit ends the search; a null result lets the loop go on to the next sibling. Looking
      // for 31, for example, all of One comes back null before Side is tried.
      if (auto inner = entryWithId(e["data"]["entries"], id); !inner.is_null()) return inner;
    }
  }
  // Becomes a JSON null, which no entry can be, so callers can use is_null() to see that nothing
  // was found.
  return nullptr;
}

// Every test gets its own Orvane and its own server started on kNested, so ids and changes from
// one test do not reach the next. In each of them the first id handed out in host 5 is 32.
class Submenus : public ::testing::Test {
 protected:
  // The settings have to be in place before the server starts, because this is how the nested menu
  // gets into it.
  void SetUp() override {
    orvane_.writeSettings(kNested);
    server_ = orvane_.startServing();
    // Shows that loading kept every level and the order. Being an ASSERT, a mismatch here skips
    // the test body, whose expectations all build on this layout.
    ASSERT_EQ(layoutOf(host5()), kNestedLayout);
  }
  // The registry and the file show the same menu.
  void expectStoredAsServed() { EXPECT_EQ(storedHost5(orvane_)["tentries"], host5()["tentries"]); }

  // Declared before server_ and therefore destroyed after it, so the handle on the child goes
  // first, while the directories it was started from still exist.
  Orvane orvane_;
  std::unique_ptr<Child> server_;
};

// One add request and its expected result. The form leaves out TargetHost, which the loop appends.
struct PlacedAdd {
  const char* route;
  Fields form;
  std::int64_t list;  // where the new entry must stand
  const char* type;
};

// The cases run against one server and build on each other. Ids follow their order, from 32 for
// the first to 42 for the last, so inserting or reordering a case shifts the ids after it,
// including the 37 used as a Parent. The ninth case gets 40, which host 6 already uses: ids are
// counted per host.
TEST_F(Submenus, ANewEntryOfEveryKindGoesToTheEndOfTheListItsParentNames) {
  const std::vector<PlacedAdd> cases{
      {"/tray/entry/add/openurl", {{"Parent", "20"}, {"Name", "a"}, {"Location", "u"}}, 20, "openurl"},
      // Any other kind may stand in a submenu of the third level.
      {"/tray/entry/add/openfolder", {{"Parent", "23"}, {"Name", "b"}, {"Location", "/tmp"}}, 23, "openfolder"},
      {"/tray/entry/add/command", {{"Parent", "31"}, {"Name", "c"}, {"Command", "true"}}, 31, "command"},
      {"/tray/entry/add/apiget",
       {{"Parent", "22"}, {"Name", "d"}, {"ApiURL", "u"}, {"DType", "nothing"}},
       22,
       "apiget"},
      {"/tray/entry/add/separator", {{"Parent", "30"}}, 30, "separator"},
      {"/tray/entry/add/submenu", {{"Parent", "22"}, {"Name", "Third"}}, 22, "submenu"},
      {"/tray/entry/add/submenu", {{"Name", "Top"}}, kTop, "submenu"},
      {"/tray/entry/add/submenu", {{"Parent", ""}, {"Name", "Top too"}}, kTop, "submenu"},
      {"/tray/entry/add/openurl", {{"Parent", ""}, {"Name", "e"}, {"Location", "u"}}, kTop, "openurl"},
      // The settings entry stays at the top level; this route does not read Parent.
      {"/tray/entry/add/settings", {{"Parent", "20"}, {"Name", "Prefs"}}, kTop, "settings"},
      // The submenu added above at the third level (id 37) takes entries too.
      {"/tray/entry/add/separator", {{"Parent", "37"}}, 37, "separator"},
  };
  // Grows along with the menu, so the comparison after the loop covers the place of all the new
  // entries at once.
  Layout expected = kNestedLayout;
  // The highest id in the host before the first add; it is raised before each comparison, even for
  // adds into different lists.
  std::int64_t id = 31;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + multipartBody(c.form));
    Fields form = c.form;
    form.emplace_back("TargetHost", "5");
    const auto added = jsonOf(postForm(c.route, form));
    EXPECT_EQ(added["id"], ++id);
    EXPECT_EQ(added["dtype"], c.type);
    // A new submenu must come with an empty list and not with null data. layoutOf reports that
    // list, so the expected layout needs an empty one under the new id too; without it, 38 and 39,
    // which never receive entries, would make the final comparison fail.
    if (std::string_view(c.type) == "submenu") {
      EXPECT_EQ(added["data"], nlohmann::json({{"entries", nlohmann::json::array()}}));
      expected[id] = {};
    }
    expected[c.list].push_back(id);
    // The answer to an add is the whole entry, equal to what the menu then shows under its id.
    EXPECT_EQ(entryWithId(host5()["tentries"], id), added);
  }
  EXPECT_EQ(layoutOf(host5()), expected);
  EXPECT_EQ(host5()["restartrequired"], true);
  expectStoredAsServed();
}

// A number and the same number as text both name a submenu, while null and empty text both mean
// the top level. A fraction is refused rather than rounded.
TEST_F(Submenus, ParentReadsFromJsonAsANumberOrText) {
  // Splices the argument into the body as raw JSON, so the caller decides between a number, quoted
  // text and null.
  const auto post5 = [](const std::string& parent) {
    return jsonOf(post(kPort, "/tray/entry/add/separator", R"({"TargetHost":5,"Parent":)" + parent + "}",
                       "application/json"))["id"];
  };
  EXPECT_EQ(post5("20"), 32);
  EXPECT_EQ(post5(R"("30")"), 33);
  EXPECT_EQ(post5("null"), 34);
  // The raw string holds just two quote characters, which is an empty JSON text.
  EXPECT_EQ(post5(R"("")"), 35);
  EXPECT_EQ(post(kPort, "/tray/entry/add/separator", R"({"TargetHost":5,"Parent":2.5})", "application/json").body,
            jerror("invalid parent"));
  // Four adds succeeded, so 32 to 35 are expected; the refused 2.5 must have left no entry behind.
  Layout expected = kNestedLayout;
  expected[20].push_back(32);
  expected[30].push_back(33);
  expected[kTop].insert(expected[kTop].end(), {34, 35});
  EXPECT_EQ(layoutOf(host5()), expected);
}

// The layout is the whole menu expected after the step, not just the lists it touches, so an
// unwanted change elsewhere is noticed as well.
struct Step {
  const char* what;
  const char* route;
  Fields form;
  Layout layout;
};

// Each step starts from the layout the one before it left, so steps cannot be reordered or dropped
// alone. The last one depends on this: 20 fits into 31 as a third level only because 22, with 23
// inside, was moved out of it earlier.
TEST_F(Submenus, MoveAndSwapRearrangeTheListsAndEachEntryTakesWhatItHolds) {
  // Steps keep plain pointers into these two strings, so the strings must outlive the list and
  // stay unchanged.
  const std::string move = "/tray/entry/move";
  const std::string swap = "/tray/entry/swap";
  const std::vector<Step> steps{
      {"into a submenu",
       move.c_str(),
       {{"ID", "3"}, {"Parent", "20"}},
       {{kTop, {0, 20, 30}}, {20, {21, 22, 3}}, {22, {23}}, {23, {24}}, {30, {31}}, {31, {}}}},
      {"out to the top level",
       move.c_str(),
       {{"ID", "21"}},
       {{kTop, {0, 20, 30, 21}}, {20, {22, 3}}, {22, {23}}, {23, {24}}, {30, {31}}, {31, {}}}},
      {"to the end of its own list, with an empty Parent",
       move.c_str(),
       {{"ID", "0"}, {"Parent", ""}},
       {{kTop, {20, 30, 21, 0}}, {20, {22, 3}}, {22, {23}}, {23, {24}}, {30, {31}}, {31, {}}}},
      {"a submenu of two levels into a first-level one makes three",
       move.c_str(),
       {{"ID", "22"}, {"Parent", "30"}},
       {{kTop, {20, 30, 21, 0}}, {20, {3}}, {22, {23}}, {23, {24}}, {30, {31, 22}}, {31, {}}}},
      // Taking it out shifts the submenu it goes into.
      {"a submenu into the one after it in the same list",
       move.c_str(),
       {{"ID", "20"}, {"Parent", "30"}},
       {{kTop, {30, 21, 0}}, {20, {3}}, {22, {23}}, {23, {24}}, {30, {31, 22, 20}}, {31, {}}}},
      {"a swap within a submenu",
       swap.c_str(),
       {{"Swap", "22"}, {"With", "31"}},
       {{kTop, {30, 21, 0}}, {20, {3}}, {22, {23}}, {23, {24}}, {30, {22, 31, 20}}, {31, {}}}},
      {"a swap of a submenu at the top level",
       swap.c_str(),
       {{"Swap", "30"}, {"With", "0"}},
       {{kTop, {0, 21, 30}}, {20, {3}}, {22, {23}}, {23, {24}}, {30, {22, 31, 20}}, {31, {}}}},
      {"a submenu of one level into a second-level one",
       move.c_str(),
       {{"ID", "20"}, {"Parent", "31"}},
       {{kTop, {0, 21, 30}}, {20, {3}}, {22, {23}}, {23, {24}}, {30, {22, 31}}, {31, {20}}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    Fields form = step.form;
    form.emplace_back("TargetHost", "5");
    // Success is an empty JSON text followed by a newline.
    EXPECT_EQ(postForm(step.route, form).body, "\"\"\n");
    EXPECT_EQ(layoutOf(host5()), step.layout);
    // The file is read straight after the answer, without waiting, so the change has to be on disk
    // before the server replies.
    EXPECT_EQ(layoutOf(storedHost5(orvane_)), step.layout);
  }
  // Moves and swaps alone raise this flag; no entry was added or deleted here.
  EXPECT_EQ(host5()["restartrequired"], true);
  // Moved entries keep their ids and contents.
  EXPECT_EQ(entryWithId(host5()["tentries"], 24)["name"], "Feed");
}

// After the deletes the highest id left is 22, so a next id worked out from the remaining entries
// would be 23. The expected 32 shows that the host remembers how far it had counted.
TEST_F(Submenus, DeletingASubmenuTakesWhatItHoldsAndTheirIdsAreNotHandedOutAgain) {
  EXPECT_EQ(postForm("/tray/entry/delete", {{"TargetHost", "5"}, {"ID", "30"}}).body, "\"\"\n");
  EXPECT_EQ(postForm("/tray/entry/delete", {{"TargetHost", "5"}, {"ID", "23"}}).body, "\"\"\n");
  // Deleted submenus have no list at all, so 30, 31 and 23 are missing as keys, while 22 stays
  // with an empty one.
  const Layout left{{kTop, {0, 3, 20}}, {20, {21, 22}}, {22, {}}};
  EXPECT_EQ(layoutOf(host5()), left);
  EXPECT_EQ(layoutOf(storedHost5(orvane_)), left);
  // Deletes alone leave the flag down, unlike adds, moves and swaps. It is checked before the add
  // that follows.
  EXPECT_EQ(host5()["restartrequired"], false);
  // 31 stood in the deleted submenu.
  EXPECT_EQ(jsonOf(postForm("/tray/entry/add/separator", {{"TargetHost", "5"}, {"Parent", "22"}}))["id"], 32);
  // 24 was never deleted by its own id; it went with 23, so it can no longer be found.
  EXPECT_EQ(postForm("/tray/entry/delete", {{"TargetHost", "5"}, {"ID", "24"}}).body, jerror("invalid target"));
}

// The add routes double as edits: an ID in the form picks an existing entry, and no new id is
// handed out.
TEST_F(Submenus, EditsFindTheirEntryAtAnyDepthAndLeaveItInItsPlace) {
  const auto edit = [](const char* route, Fields form) {
    form.emplace_back("TargetHost", "5");
    return jsonOf(postForm(route, form));
  };
  // Parent places new entries only; an edit keeps its entry where it stands.
  EXPECT_EQ(
      edit("/tray/entry/add/openurl", {{"ID", "21"}, {"Name", "Moved?"}, {"Location", "v"}, {"Parent", "30"}}),
      nlohmann::json(
          {{"name", "Moved?"}, {"dtype", "openurl"}, {"tooltip", ""}, {"data", {{"location", "v"}}}, {"id", 21}}));
  // The settings route, given the ID of an entry of another kind, changes the name but leaves the
  // kind and the data alone, including the panel.
  const auto renamed = edit("/tray/entry/add/settings", {{"ID", "24"}, {"Name", "Renamed"}});
  EXPECT_EQ(renamed["dtype"], "apiget");
  EXPECT_EQ(renamed["data"]["in_panel"], true);
  // A changed submenu keeps what it holds.
  const auto two = edit("/tray/entry/add/submenu", {{"ID", "22"}, {"Name", "Deux"}, {"Tooltip", "t"}});
  // The form for a submenu has no field for its entries, so the server has to carry them over from
  // the old one; 23 must still be there.
  EXPECT_EQ(two["name"], "Deux");
  EXPECT_EQ(two["tooltip"], "t");
  EXPECT_EQ(two["data"]["entries"][0]["id"], 23);
  // The name goes in with a placeholder and is answered with "?" in its place, so here the name
  // sent and the name returned differ.
  EXPECT_EQ(edit("/tray/entry/add/apiget", {{"ID", "24"},
                                            {"Name", "Feed {{[[0]].City}}"},
                                            {"ApiURL", "u"},
                                            {"DType", "nothing"},
                                            {"InPanel", "true"}})["name"],
            "Feed ?");
  EXPECT_EQ(layoutOf(host5()), kNestedLayout);
  expectStoredAsServed();
}

// The ids of the API entries that have the panel, at any depth.
std::vector<std::int64_t> inPanel(const nlohmann::json& host) {
  // Ids come out list by list in the order of the layout's keys: the top level first, since kTop
  // is -1, then the submenus by id.
  std::vector<std::int64_t> found;
  for (const auto& [list, ids] : layoutOf(host)) {
    for (const auto id : ids) {
      const auto e = entryWithId(host["tentries"], id);
      // Settings and separators have null data, and value() throws on anything but an object, so
      // the kind is checked first. Submenus have an object without the field and fall back to
      // false.
      if (e["data"].is_object() && e["data"].value("in_panel", false)) found.push_back(id);
    }
  }
  return found;
}

// One entry of the host has the panel at a time. It starts at 24, goes to the new 32 at the top,
// then to 33 inside 31, and returns to 24 by an edit. Each step must clear the previous holder,
// wherever it stands.
TEST_F(Submenus, TakingThePanelFreesItOnApiEntriesAtAnyDepth) {
  const Fields api{{"TargetHost", "5"}, {"ApiURL", "u"}, {"DType", "nothing"}, {"InPanel", "true"}};
  // Takes the fields by value and appends the shared ones, so api stays the same for the next
  // request.
  auto with = [&](Fields more) {
    more.insert(more.end(), api.begin(), api.end());
    return more;
  };
  postForm("/tray/entry/add/apiget", with({{"Name", "top"}}));
  EXPECT_EQ(inPanel(host5()), (std::vector<std::int64_t>{32}));
  postForm("/tray/entry/add/apiget", with({{"Name", "deep"}, {"Parent", "31"}}));
  EXPECT_EQ(inPanel(host5()), (std::vector<std::int64_t>{33}));
  postForm("/tray/entry/add/apiget", with({{"Name", "Feed"}, {"ID", "24"}}));
  EXPECT_EQ(inPanel(host5()), (std::vector<std::int64_t>{24}));
  EXPECT_EQ(inPanel(storedHost5(orvane_)), (std::vector<std::int64_t>{24}));
}

struct Refusal {
  const char* route;
  Fields form;
  std::string message;
};

// Refused requests must leave no trace, so the cases do not depend on each other, unlike those of
// the tests that change the menu.
TEST_F(Submenus, RefusalsAnswerTheirMessageAndChangeNothing) {
  const std::string openurl = "/tray/entry/add/openurl";
  const std::string submenu = "/tray/entry/add/submenu";
  const std::string move = "/tray/entry/move";
  // The depth cases add the levels of the target to those of what is moved. Moving 20 into 30
  // would give 30, 20, 22, 23, which is four; 22 into 31 gives 30, 31, 22, 23, again four; and 31
  // into 23 would stand below three submenus.
  const std::vector<Refusal> cases{
      // Parent must name a submenu of the host.
      {openurl.c_str(), {{"Parent", "3"}, {"Name", "x"}, {"Location", "u"}}, "invalid parent"},
      {openurl.c_str(), {{"Parent", "77"}, {"Name", "x"}, {"Location", "u"}}, "invalid parent"},
      {openurl.c_str(), {{"Parent", "-1"}, {"Name", "x"}, {"Location", "u"}}, "invalid parent"},
      {"/tray/entry/add/command", {{"Parent", "twenty"}, {"Name", "x"}, {"Command", "c"}}, "invalid parent"},
      {"/tray/entry/add/openfolder", {{"Parent", "21"}, {"Name", "x"}, {"Location", "/"}}, "invalid parent"},
      {"/tray/entry/add/separator", {{"Parent", "0"}}, "invalid parent"},
      {"/tray/entry/add/apiget",
       {{"Parent", "24"}, {"Name", "x"}, {"ApiURL", "u"}, {"DType", "nothing"}, {"InPanel", "true"}},
       "invalid parent"},
      // Another host's submenu is no parent here.
      {submenu.c_str(), {{"Parent", "40"}, {"Name", "x"}}, "invalid parent"},
      // A fourth level.
      {submenu.c_str(), {{"Parent", "23"}, {"Name", "x"}}, "too deep"},
      {submenu.c_str(), {{"ID", "24"}, {"Name", "x"}}, "too deep"},
      {submenu.c_str(), {{"Name", " "}}, "empty name"},
      {submenu.c_str(), {{"ID", "77"}, {"Name", "x"}}, "invalid id"},
      {move.c_str(), {{"ID", "77"}, {"Parent", "20"}}, "invalid id"},
      {move.c_str(), {{"ID", "21"}, {"Parent", "77"}}, "invalid parent"},
      {move.c_str(), {{"ID", "21"}, {"Parent", "3"}}, "invalid parent"},
      {move.c_str(), {{"ID", "21"}, {"Parent", "x"}}, "invalid parent"},
      // Not into itself, nor anything below it.
      {move.c_str(), {{"ID", "20"}, {"Parent", "20"}}, "invalid parent"},
      {move.c_str(), {{"ID", "20"}, {"Parent", "22"}}, "invalid parent"},
      {move.c_str(), {{"ID", "20"}, {"Parent", "23"}}, "invalid parent"},
      // The settings entry stays at the top level.
      {move.c_str(), {{"ID", "0"}, {"Parent", "20"}}, "invalid parent"},
      // Its own levels count: One holds two more.
      {move.c_str(), {{"ID", "20"}, {"Parent", "30"}}, "too deep"},
      {move.c_str(), {{"ID", "22"}, {"Parent", "31"}}, "too deep"},
      {move.c_str(), {{"ID", "31"}, {"Parent", "23"}}, "too deep"},
      // A submenu that holds entries keeps its kind: another kind would drop them.
      {openurl.c_str(), {{"ID", "20"}, {"Name", "x"}, {"Location", "u"}}, "submenu not empty"},
      {"/tray/entry/add/apiget",
       {{"ID", "22"}, {"Name", "x"}, {"ApiURL", "u"}, {"DType", "nothing"}},
       "submenu not empty"},
      // A swap stays within one list.
      {"/tray/entry/swap", {{"Swap", "21"}, {"With", "3"}}, "out of bounds"},
      {"/tray/entry/swap", {{"Swap", "23"}, {"With", "31"}}, "out of bounds"},
  };
  // Taken once, because every case has to leave the same state. The comparison inside the loop
  // names the first request that changes something.
  const Snapshot before = snapshot(orvane_);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.route) + " " + multipartBody(c.form));
    Fields form = c.form;
    form.emplace_back("TargetHost", "5");
    const Answer a = postForm(c.route, form);
    // A refusal is still an HTTP success; callers learn of it from the body alone.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, jerror(c.message));
    EXPECT_EQ(snapshot(orvane_), before);
  }
  // These carry their own TargetHost, so they need a loop that does not append 5. The two routes
  // word an unknown host differently, and both wordings are expected as they are.
  const std::vector<Refusal> otherHost{
      {submenu.c_str(), {{"TargetHost", "99"}, {"Name", "x"}}, "Target not found"},
      {move.c_str(), {{"TargetHost", "99"}, {"ID", "21"}}, "invalid target"},
  };
  for (const auto& c : otherHost) {
    SCOPED_TRACE(c.route);
    EXPECT_EQ(postForm(c.route, c.form).body, jerror(c.message));
    EXPECT_EQ(snapshot(orvane_), before);
  }
}

}  // namespace
}  // namespace orvane::testing
