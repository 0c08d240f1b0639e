#include <gtest/gtest.h>

#include <array>

#include "common/model.h"

namespace orvane {
namespace {

TEST(AddEntry, HandsOutIdsFromElevenUpAndContinuesAfterTheCounter) {
  Response fresh;
  for (int i = 0; i < 3; ++i) fresh.AddEntry(Entry{});
  ASSERT_EQ(fresh.Entries.size(), 3u);
  EXPECT_EQ(fresh.Entries[0].ID, 11);
  EXPECT_EQ(fresh.Entries[1].ID, 12);
  EXPECT_EQ(fresh.Entries[2].ID, 13);

  Response counted;
  counted.count = 25;
  counted.AddEntry(Entry{.Name = "next"});
  EXPECT_EQ(counted.Entries.back().ID, 26);
  EXPECT_EQ(counted.Entries.back().Name, "next");
}

// A menu with a duplicate id at the top level and entries two submenus deep.
std::vector<Entry> nestedMenu() {
  auto submenu = [](std::int64_t id, std::vector<Entry> entries) {
    return Entry{.Type = std::string(kind::kSubmenu), .Data = EntrySubmenuData{std::move(entries)}, .ID = id};
  };
  return {Entry{.Name = "a", .ID = 12},
          submenu(20, {Entry{.Name = "inner", .ID = 21}, submenu(22, {Entry{.Name = "deep", .ID = 14}})}),
          Entry{.Name = "b", .ID = 14}, Entry{.Name = "c", .ID = 14}};
}

TEST(FindEntryPlace, FindsTheUppermostEntryWithTheIdAtAnyDepth) {
  std::vector<Entry> empty;
  EXPECT_FALSE(FindEntryPlace(empty, 11));
  auto menu = nestedMenu();
  const auto a = FindEntryPlace(menu, 12);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->list, &menu);
  EXPECT_EQ(a->index, 0u);
  EXPECT_EQ(a->depth, 0);
  // The top level wins over a deeper entry with the same id, the first one over a later one.
  const auto b = FindEntryPlace(menu, 14);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->entry().Name, "b");
  const auto inner = FindEntryPlace(menu, 21);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->entry().Name, "inner");
  EXPECT_EQ(inner->depth, 1);
  EXPECT_EQ(inner->list, SubmenuEntries(menu[1]));
  const auto deepest = FindEntryPlace(menu, 22);
  ASSERT_TRUE(deepest);
  EXPECT_EQ(deepest->depth, 1);
  EXPECT_EQ(deepest->index, 1u);
  EXPECT_FALSE(FindEntryPlace(menu, 13));
}

TEST(SubmenuLevels, CountsTheSubmenusOneInsideTheOtherIncludingItself) {
  auto menu = nestedMenu();
  EXPECT_EQ(SubmenuLevels(menu[0]), 0);
  EXPECT_EQ(SubmenuLevels(menu[1]), 2);
  EXPECT_EQ(SubmenuLevels((*SubmenuEntries(menu[1]))[1]), 1);
  // A submenu's data that did not convert holds nothing.
  EXPECT_EQ(SubmenuLevels(Entry{.Type = std::string(kind::kSubmenu), .Data = nlohmann::json::object()}), 0);
}

TEST(ForEachEntry, VisitsEachEntryBeforeWhatItHolds) {
  auto menu = nestedMenu();
  std::vector<std::int64_t> ids;
  ForEachEntry(std::as_const(menu), [&](const Entry& e) { ids.push_back(e.ID); });
  EXPECT_EQ(ids, (std::vector<std::int64_t>{12, 20, 21, 22, 14, 14, 14}));
  ForEachEntry(menu, [](Entry& e) { e.Name = "seen"; });
  EXPECT_EQ(FindEntryPlace(menu, 22)->entry().Name, "seen");
  EXPECT_EQ((*SubmenuEntries(FindEntryPlace(menu, 22)->entry()))[0].Name, "seen");
}

struct SplitCase {
  std::string_view command;
  std::string_view program;
  std::vector<std::string> args;
};

TEST(Split, CutsAtEverySingleSpaceWithoutQuotingRules) {
  const std::array cases{
      SplitCase{"ping  -t example.org", "ping", {"", "-t", "example.org"}},
      SplitCase{"", "", {}},
      SplitCase{"notepad", "notepad", {}},
      SplitCase{"a ", "a", {""}},
      SplitCase{" a", "", {"a"}},
      SplitCase{R"("C:\Program Files\x.exe" "a b")", R"("C:\Program)", {R"(Files\x.exe")", R"("a)", R"(b")"}},
      SplitCase{"tab\tstays", "tab\tstays", {}},
  };
  for (const auto& c : cases) {
    const auto [program, args] = EntryCommandData{std::string(c.command)}.Split();
    EXPECT_EQ(program, c.program) << c.command;
    EXPECT_EQ(args, c.args) << c.command;
  }
}

constexpr std::string_view kApiData = R"({"apiurl": "http://x/api", "interval": 30.9, "template_name": "n",
  "template_command": "c", "template_url": "u", "template_tooltip": "t", "dtype": "openurl", "extra": 1})";

TEST(ApiGetDataFromMap, CopiesTheSevenMembersAndTruncatesTheInterval) {
  auto d = ApiGetDataFromMap(nlohmann::json::parse(kApiData));
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->ApiUrl, "http://x/api");
  EXPECT_EQ(d->Interval, 30);
  EXPECT_EQ(d->TemplateName, "n");
  EXPECT_EQ(d->TemplateCommand, "c");
  EXPECT_EQ(d->TemplateUrl, "u");
  EXPECT_EQ(d->TemplateTooltip, "t");
  EXPECT_EQ(d->DType, "openurl");
  EXPECT_TRUE(d->ParsedUrl.empty());
  EXPECT_TRUE(d->ParsedArgs.empty());

  for (const auto& [interval, seconds] : {std::pair{-0.5, 0L}, {12.9, 12L}, {-7.9, -7L}, {1e300, INT64_MAX}}) {
    auto data = nlohmann::json::parse(kApiData);
    data["interval"] = interval;
    auto converted = ApiGetDataFromMap(data);
    ASSERT_TRUE(converted) << interval;
    EXPECT_EQ(converted->Interval, seconds) << interval;
  }
}

TEST(ApiGetDataFromMap, FailsWhenAMemberIsMissingNullOrOfAnotherType) {
  EXPECT_FALSE(ApiGetDataFromMap(nlohmann::json::parse("[]")));
  EXPECT_FALSE(ApiGetDataFromMap(nlohmann::json()));
  for (const char* member :
       {"apiurl", "interval", "template_name", "template_command", "template_url", "template_tooltip", "dtype"}) {
    auto missing = nlohmann::json::parse(kApiData);
    missing.erase(member);
    EXPECT_FALSE(ApiGetDataFromMap(missing)) << member << " missing";
    auto null = nlohmann::json::parse(kApiData);
    null[member] = nullptr;
    EXPECT_FALSE(ApiGetDataFromMap(null)) << member << " null";
    auto wrong = nlohmann::json::parse(kApiData);
    wrong[member] = std::string_view(member) == "interval" ? nlohmann::json("30") : nlohmann::json(5);
    EXPECT_FALSE(ApiGetDataFromMap(wrong)) << member << " of another type";
  }
}

TEST(ApiGetDataFromMap, OptionalFlagsAreFalseWhenAbsentAndWrittenOnlyWhenSet) {
  auto plain = ApiGetDataFromMap(nlohmann::json::parse(kApiData));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->InPanel);
  EXPECT_FALSE(plain->ShowErrors);
  const std::string written = ToJson(*plain);
  EXPECT_EQ(written.find("in_panel"), std::string::npos) << written;
  EXPECT_EQ(written.find("show_errors"), std::string::npos) << written;

  auto data = nlohmann::json::parse(kApiData);
  data["in_panel"] = true;
  data["show_errors"] = true;
  auto flagged = ApiGetDataFromMap(data);
  ASSERT_TRUE(flagged) << flagged.error();
  EXPECT_TRUE(flagged->InPanel);
  EXPECT_TRUE(flagged->ShowErrors);
  const auto back = nlohmann::json::parse(ToJson(*flagged));
  EXPECT_EQ(back["in_panel"], true);
  EXPECT_EQ(back["show_errors"], true);

  data["in_panel"] = "yes";
  EXPECT_FALSE(ApiGetDataFromMap(data)) << "a flag of another type";
}

TEST(ApiGetDataFromMap, ACommandSourceIsWrittenOnlyWhenSetAndItsTimeOutHeldInRange) {
  auto plain = ApiGetDataFromMap(nlohmann::json::parse(kApiData));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->RunsCommand());
  EXPECT_EQ(plain->CommandTimeout(), std::chrono::seconds(10));
  const std::string written = ToJson(*plain);
  for (const char* member : {"\"source", "timeout"}) EXPECT_EQ(written.find(member), std::string::npos) << written;

  auto data = nlohmann::json::parse(kApiData);
  data["source"] = "command";
  data["source_command"] = "/usr/bin/sensors  -j";
  data["timeout"] = 30;
  auto command = ApiGetDataFromMap(data);
  ASSERT_TRUE(command) << command.error();
  EXPECT_TRUE(command->RunsCommand());
  EXPECT_EQ(command->SplitSourceCommand(), (ProgramAndArguments{"/usr/bin/sensors", {"", "-j"}}));
  EXPECT_EQ(command->CommandTimeout(), std::chrono::seconds(30));
  const auto back = nlohmann::json::parse(ToJson(*command));
  for (const char* member : {"source", "source_command", "timeout"}) EXPECT_EQ(back[member], data[member]) << member;

  // A hand-edited file may hold any number.
  for (const auto& [stored, used] : {std::pair{0, 10}, std::pair{-5, 1}, std::pair{301, 300}, std::pair{300, 300}}) {
    command->Timeout = stored;
    EXPECT_EQ(command->CommandTimeout(), std::chrono::seconds(used)) << stored;
  }
}

TEST(ResponseJson, WritesEveryMemberInOrderAndLeavesOutAnEmptyMenu) {
  Response r;
  EXPECT_EQ(ToJson(r),
            R"({"icon":{"IsDefault":false,"Defaultname":"","B64":""},"name":"","tooltip":"","show_name":false,)"
            R"("id":0,"has_new_version":false,"hid":""})");
  r.ID = 5;
  r.count = 99;  // in memory only
  r.Entries = {Entry{.Name = "Settings", .Type = "settings", .Tooltip = "Open", .ID = 11},
               Entry{.Name = "u", .Type = "openurl", .Data = EntryOpenUrlData{"x.org"}, .ID = 12},
               Entry{.Type = "separator", .Data = nlohmann::json::parse(R"({"z":1,"a":[2]})"), .ID = 13}};
  EXPECT_EQ(ToJson(r), R"({"icon":{"IsDefault":false,"Defaultname":"","B64":""},"name":"","tooltip":"","tentries":[)"
                       R"({"name":"Settings","dtype":"settings","tooltip":"Open","data":null,"id":11},)"
                       R"({"name":"u","dtype":"openurl","tooltip":"","data":{"location":"x.org"},"id":12},)"
                       R"({"name":"","dtype":"separator","tooltip":"","data":{"a":[2],"z":1},"id":13}],)"
                       R"("show_name":false,"id":5,"has_new_version":false,"hid":""})");
}

TEST(ResponseJson, ReadsEntryDataAsAGenericValueAndStartsTheCounterAtZero) {
  Response r;
  ASSERT_TRUE(ReadJson(nlohmann::json::parse(R"({"tentries": [
      {"name": "a", "dtype": "openurl", "data": {"location": 5}, "id": 40},
      {"name": "b", "dtype": "settings", "data": null, "id": 41}]})"),
                       r));
  ASSERT_EQ(r.Entries.size(), 2u);
  EXPECT_EQ(r.count, 0);
  const auto* generic = std::get_if<nlohmann::json>(&r.Entries[0].Data);
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ((*generic)["location"], 5);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.Entries[1].Data));

  Response none;
  ASSERT_TRUE(ReadJson(nlohmann::json::parse(R"({"name": "x"})"), none));
  EXPECT_TRUE(none.Entries.empty());
}

TEST(DecodeData, FillsASimpleRecordByMemberName) {
  auto url = DecodeData<EntryOpenUrlData>(nlohmann::json::parse(R"({"Location": "example.org"})"));
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->Location, "example.org");
  EXPECT_TRUE(DecodeData<EntryOpenUrlData>(nlohmann::json::object()));
  EXPECT_FALSE(DecodeData<EntryOpenUrlData>(nlohmann::json::parse(R"({"location": 5})")));
  EXPECT_FALSE(DecodeData<EntryCommandData>(nlohmann::json::parse(R"("ls")")));
}

}  // namespace
}  // namespace orvane
