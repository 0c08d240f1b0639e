#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "common/json_record.h"
#include "common/model.h"

namespace orvane {
namespace {

// Parses and reads into a fresh Response, returning the error of whichever step failed first.
// Fields that the text does not mention keep their defaults.
Result<Response> readResponse(std::string_view text) {
  auto parsed = ParseJson(text);
  if (!parsed) return Error{parsed.error()};
  Response r;
  if (auto read = ReadJson(*parsed, r); !read) return Error{read.error()};
  return r;
}

TEST(JsonRecordRead, MatchesMembersExactlyFirstThenRegardlessOfCase) {
  auto lower = readResponse(R"({"icon": {"isdefault": true, "defaultname": "user", "b64": "AAAA"}})");
  ASSERT_TRUE(lower) << lower.error();
  EXPECT_TRUE(lower->Icon.IsDefault);
  EXPECT_EQ(lower->Icon.Defaultname, "user");
  EXPECT_EQ(lower->Icon.B64, "AAAA");

  // The exact name comes second here, and the values differ, so neither the order of the members
  // nor a match without case may decide.
  auto both = readResponse(R"({"NAME": "loud", "name": "exact", "Tooltip": "tip"})");
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ(both->Name, "exact");
  EXPECT_EQ(both->Tooltip, "tip");
}

TEST(JsonRecordRead, IgnoresUnknownMembersAndTheServersOwnHostMembers) {
  // Only id reaches a field that is checked. The others must not make the read fail, even when
  // their value is a nested object.
  auto r = readResponse(
      R"({"id": 7, "restartrequired": true, "state": 2, "auto_start": true, "whatever": {"deep": [1]}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->ID, 7);
}

TEST(JsonRecordRead, NullOrMissingMembersLeaveTheFieldAsItWas) {
  Response r;
  r.Name = "kept";
  r.ID = 9;
  r.Entries.push_back(Entry{.Name = "old"});
  // Reads into a record that already has values. The name is null, while id and tentries are
  // missing; all three must keep what they had, and only the tooltip changes.
  ASSERT_TRUE(ReadJson(*ParseJson(R"({"name": null, "tooltip": "new"})"), r));
  EXPECT_EQ(r.Name, "kept");
  EXPECT_EQ(r.ID, 9);
  EXPECT_EQ(r.Tooltip, "new");
  EXPECT_EQ(r.Entries.size(), 1u);
}

TEST(JsonRecordRead, TheLastOfDuplicateMembersCounts) {
  auto r = readResponse(R"({"name": "first", "name": "last"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Name, "last");
}

struct BadCase {
  std::string_view json;
  std::string_view error;
};

TEST(JsonRecordRead, AMemberOfTheWrongTypeFailsTheWholeReadAndSaysWhere) {
  // The notation decides what counts as a fraction: 5.0 and 1e2 are refused although their values
  // are whole. 9223372036854775808 is one more than an int64 can hold, so it is refused although
  // it is an integer. Errors inside arrays and nested records give the full path, with indexes
  // counted from 0.
  constexpr std::array cases{
      BadCase{R"({"id": "5"})", "id: expected an integer, found string"},
      BadCase{R"({"id": 5.0})", "id: expected an integer, found a fraction"},
      BadCase{R"({"id": 1e2})", "id: expected an integer, found a fraction"},
      BadCase{R"({"id": 9223372036854775808})", "id: expected an integer, found an integer"},
      BadCase{R"({"name": {}})", "name: expected a string, found object"},
      BadCase{R"({"show_name": 1})", "show_name: expected a boolean, found an integer"},
      BadCase{R"({"tentries": {}})", "tentries: expected an array, found object"},
      BadCase{R"({"tentries": [{"id": 11}, {"id": "12"}]})", "tentries[1].id: expected an integer, found string"},
      BadCase{R"({"icon": {"IsDefault": "true"}})", "icon.IsDefault: expected a boolean, found string"},
      BadCase{R"([])", "expected an object, found array"},
  };
  for (const auto& c : cases) {
    auto r = readResponse(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
}

TEST(JsonRecordRead, AcceptsTheLargestIntegers) {
  auto r = readResponse(R"({"id": 9223372036854775807})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->ID, INT64_MAX);
  // The lowest int64 has no positive counterpart, so reading the digits first and negating them
  // afterwards would overflow.
  r = readResponse(R"({"id": -9223372036854775808})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->ID, INT64_MIN);
}

// A record held inline, between two members of its holder: a tray host holds its description so.
struct Held {
  std::string Text;
  std::vector<std::int64_t> Numbers;
  static constexpr auto fields() {
    // The third argument lets a field be left out while it is empty: the test below sees no
    // "numbers" until the list has values.
    return std::tuple{field("text", &Held::Text), field("numbers", &Held::Numbers, true)};
  }
};

struct Holder {
  bool First = false;
  Held Inner;
  std::int64_t Last = 0;
  static constexpr auto fields() {
    // inlined() takes no name, since Inner gets no key of its own. Its place in the tuple decides
    // where its members are written, here between first and last.
    return std::tuple{field("first", &Holder::First), inlined(&Holder::Inner), field("last", &Holder::Last)};
  }
};

TEST(JsonRecordInlined, TheHeldMembersStandInItsPlaceAmongTheHolders) {
  Holder holder{.First = true, .Inner = {.Text = "t", .Numbers = {}}, .Last = 7};
  // Numbers is empty and so missing, while text still stands between first and last.
  EXPECT_EQ(ToJson(holder), R"({"first":true,"text":"t","last":7})");
  holder.Inner.Numbers = {1, 2};
  const std::string written = ToJson(holder);
  EXPECT_EQ(written, R"({"first":true,"text":"t","numbers":[1,2],"last":7})");

  // Reading the text into a new Holder and writing it again must give the same string, so the flat
  // members find their way back into Inner.
  Holder back;
  ASSERT_TRUE(ReadJson(*ParseJson(written), back));
  EXPECT_EQ(ToJson(back), written);
}

TEST(JsonRecordInlined, ReadsTheHeldMembersFromTheHoldersObjectByTheSameRules) {
  Holder holder;
  holder.Inner.Text = "kept";
  // The held members follow the usual rules: "Numbers" matches without regard to case, and a null
  // text keeps the old value. "inner" is not a member name in the JSON, so that object is ignored
  // and its "no" never arrives.
  ASSERT_TRUE(ReadJson(*ParseJson(R"({"LAST": 3, "text": null, "Numbers": [4], "inner": {"text": "no"}})"), holder));
  EXPECT_EQ(holder.Last, 3);
  EXPECT_EQ(holder.Inner.Text, "kept");
  EXPECT_EQ(holder.Inner.Numbers, std::vector<std::int64_t>{4});

  const auto failed = ReadJson(*ParseJson(R"({"numbers": [1, "2"]})"), holder);
  ASSERT_FALSE(failed);
  // The path starts at numbers, with nothing for Inner, because that is where the member stands in
  // the JSON.
  EXPECT_EQ(failed.error(), "numbers[1]: expected an integer, found string");
}

TEST(ParseJson, NamesLineAndColumnOfASyntaxError) {
  // The stray ? is on the third line, after two line breaks. The column is left open in the check
  // below.
  auto r = ParseJson("{\n  \"a\": 1,\n  \"b\": ?\n}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("line 3, column"), std::string::npos) << r.error();
  // A complete value followed by another is an error, not a parse that stops early.
  EXPECT_FALSE(ParseJson("{} {}"));
  EXPECT_FALSE(ParseJson(""));
  // The byte 0xFF cannot occur in UTF-8.
  EXPECT_FALSE(ParseJson("\"bad \xff utf-8\""));
}

// The reader reports these with another kind of error than a syntax error; they must still
// come back as a failed parse, not escape as an exception.
TEST(ParseJson, RefusesNumbersBeyondTheDoubleRange) {
  constexpr std::array cases{"1e400", "-1e400", R"({"interval": 5e999})", R"([1, 2, 1.5e309])"};
  for (const char* text : cases) {
    const auto r = ParseJson(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().find("number overflow"), std::string::npos) << r.error();
  }
  // The largest finite double must still be accepted, so the limit lies exactly at the end of the
  // range.
  EXPECT_TRUE(ParseJson("1.7976931348623157e308"));
}

std::string arrays(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}

// Whatever walks a parsed value recurses per level, so deep nesting is refused whole, on both
// of the reader's paths: a number too large for an integer sends the text to the second one.
TEST(ParseJson, RefusesNestingDeeperThan64WhereItStarts) {
  const std::string big = "18446744073709551616";
  const struct {
    std::string text;
    std::string refusedAt;  // empty when it reads
  } cases[] = {
      {arrays(64), ""},
      {arrays(65), "line 1, column 65"},
      {objects(64), ""},
      {objects(65), "line 1, column 321"},
      {std::string(150'000, '['), "line 1, column 65"},
      {arrays(150'000), "line 1, column 65"},
      {"[\n" + arrays(64) + "]", "line 2, column 64"},
      {arrays(64, R"("[[[{{{ \" [[[")"), ""},
      {"[" + big + "," + arrays(63) + "]", ""},
      {"[" + big + "," + arrays(64) + "]", "line 1, column 86"},
      {"[" + big + R"(,"\")" + std::string(100, '[') + "\"," + arrays(63) + "]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    const auto r = ParseJson(c.text);
    if (c.refusedAt.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(r->dump(), nlohmann::json::parse(c.text).dump());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "invalid JSON: nested more than 64 deep at " + c.refusedAt);
    }
  }
}

// The reader's own path for well-formed text must give what nlohmann's reader gives, value and
// kind of number alike, and leave every error to it.
TEST(ParseJson, ReadsAsNlohmannsReaderDoes) {
  const std::vector<std::string> cases{
      // structure and white space
      "{}", " [ ] ", "\xEF\xBB\xBF{\"bom\": 1}", R"({"a": 1, "a": 2})", R"({"b": [1, {"c": null}], "a": "x"})",
      "{\n \"k\" :\t[ true , false ]\r\n}", "[[[[[[[[[[1]]]]]]]]]]", std::string(64, '[') + std::string(64, ']'),
      R"({"a" 1})", R"({"a": 1,})", "[1, 2,]", "[1 2]", "{} {}", "", "  ", "nul", "truex", "null", "true", "false",
      // numbers
      "0", "-0", "7", "-7", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "1.5", "-0.0", "1E2", "2e-3", "0.1e+1", "01", "1.", ".5", "-", "+1", "1e",
      // strings, escapes and UTF-8
      "\"plain\"", "\"\"", "\"abcdefghijklmnopqrstuvwxyz0123456789+/=\"", R"("esc \" \\ \/ \b \f \n \r \t")",
      R"("\u00e9\u20AC\ud83d\ude00\u0000")", R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")", R"("\x")",
      R"("\u12G4")", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"",
      "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"", "\"tab\there\"", "\"open"};
  for (const std::string& text : cases) {
    const auto ours = ParseJson(text);
    nlohmann::json theirs;
    try {
      theirs = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception&) {
      EXPECT_FALSE(ours) << text;
      continue;
    }
    ASSERT_TRUE(ours) << text << ": " << ours.error();
    EXPECT_EQ(ours->dump(), theirs.dump()) << text;
    EXPECT_EQ(ours->type(), theirs.type()) << text;
  }
}

}  // namespace
}  // namespace orvane
