/*
 * Runs templates against JSON documents and compares the resulting text or error word for word. A
 * placeholder holds a path, which is cut at its dots into steps; a step picks an object's member
 * by key or an array's element by an index in double square brackets. The tables share one
 * parameterised test of createString, grouped by the part of the rules they cover. The tests after
 * them cover the single lookup, random picks, the parser object, the cutting of commands, and the
 * preview that needs no data.
 */
#include "common/templates.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/random.h"

namespace orvane {
namespace {

using nlohmann::json;

// The shape of the example weather feed.
constexpr const char* kFeed = R"([{
  "City": "Paris",
  "Country": "France",
  "Temperature": {"celcius": 21.5, "fahrenheit": 70.7},
  "Condition": "Sunny",
  "Humidity": 40,
  "Windy": false
}])";

// Both paths take two steps: the element at index 0, then a member of it.
constexpr const char* kWeather = "Weather {{[[0]].City}}, {{[[0]].Country}}";

// One row of the tables. The name becomes part of the test's name, so it may hold only letters,
// digits and underscores and must be unique within its table.
struct Case {
  const char* name;
  const char* tmpl;
  const char* document;  // JSON text
  std::string want;      // the text, or the error when `fails`
  bool fails = false;
};

// GoogleTest finds this through the type's namespace and shows the name when a case fails, instead
// of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Gives and Fails set the flag, so that a row says at its start whether its last text is a result
// or an error.
Case Gives(const char* name, const char* tmpl, const char* document, std::string want) {
  return {name, tmpl, document, std::move(want), false};
}
Case Fails(const char* name, const char* tmpl, const char* document, std::string error) {
  return {name, tmpl, document, std::move(error), true};
}

class CreateString : public testing::TestWithParam<Case> {};

TEST_P(CreateString, Evaluates) {
  const Case& c = GetParam();
  auto result = createString(c.tmpl, json::parse(c.document));
  if (c.fails) {
    // The value is read only when the assertion fails, that is, when there is one.
    ASSERT_FALSE(result.ok()) << "gave " << result.value();
    EXPECT_EQ(result.error(), c.want);
  } else {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), c.want);
  }
}

std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// Scanning goes from left to right, and a placeholder ends at the first "}}": "{{a}}}" is the path
// "a" followed by a plain "}", while "{{{a}}" is the path "{a". Inserted values are not scanned
// again, so a value of "{{" cannot open a placeholder. One bad placeholder fails the whole
// template, and the text made before it is not returned.
INSTANTIATE_TEST_SUITE_P(Scanning, CreateString, testing::Values(
    Gives("Empty", "", "{}", ""),
    Gives("NoPlaceholder", "plain text", "{}", "plain text"),
    Gives("CloseWithoutOpen", "a }} b", "null", "a }} b"),
    Gives("SingleBraces", "{a} {{b}} }", R"({"b":"x"})", "{a} x }"),
    Gives("FirstCloseEndsPlaceholder", "{{a}}}", R"({"a":"x"})", "x}"),
    Gives("OpenInsidePath", "{{{a}}", R"({"{a":"y"})", "y"),
    Gives("Adjacent", "{{a}}{{b}}", R"({"a":"1","b":"2"})", "12"),
    Gives("ValuesNotRescanned", "{{a}}}}", R"({"a":"{{", "b":"no"})", "{{}}"),
    Gives("ValueLooksLikePlaceholder", "{{a}}", R"({"a":"{{b}}","b":"no"})", "{{b}}"),
    Fails("Unclosed", "text {{a", R"({"a":"x"})", "expected }}"),
    Fails("UnclosedAfterGoodOnes", "{{a}} and {{a", R"({"a":"x"})", "expected }}"),
    Fails("UnclosedAfterStrayClose", "}} {{", "{}", "expected }}"),
    Fails("ErrorInLaterPlaceholder", "{{a}} {{b}}", R"({"a":"x"})", "key b not found")),
    CaseName);

// A step without an index counts as index -1 on an array, and a step without a key fails on an
// object. That is also how a path fails when it ends on an array or an object instead of a plain
// value. A null document gives "<nil>" whatever the path.
INSTANTIATE_TEST_SUITE_P(Weather, CreateString, testing::Values(
    Gives("Feed", kWeather, kFeed, "Weather Paris, France"),
    Fails("ObjectDocument", kWeather, R"({"City":"Paris"})", "expected key for object, got object"),
    Fails("EmptyArray", kWeather, "[]", "index 0 out of range"),
    Gives("NullDocument", kWeather, "null", "Weather <nil>, <nil>"),
    Gives("Nested", "{{[[0]].Temperature.celcius}} C", kFeed, "21.5 C"),
    Gives("Integer", "{{[[0]].Humidity}}%", kFeed, "40%"),
    Gives("Boolean", "{{[[0]].Windy}}", kFeed, "false"),
    Fails("EndsOnObject", "{{[[0]].Temperature}}", kFeed, "expected key for object, got object"),
    Fails("EndsOnArray", "{{}}", kFeed, "index -1 out of range")),
    CaseName);

// A path stops at the first plain value, so "a.b.c" gives "x" when a is "x". An empty step between
// two dots is passed over, but one at the start is not: "a..b" finds its value and ".a" fails. A
// null member counts as missing. Numbers are written without an exponent and with the precision of
// a double, so 1e6 gives 1000000 and 12345678901234567890 ends in 7000.
INSTANTIATE_TEST_SUITE_P(Paths, CreateString, testing::Values(
    Gives("DoubleDot", "{{a..b}}", R"({"a":{"b":"x"}})", "x"),
    Gives("TrailingDot", "{{a.}}", R"({"a":"x"})", "x"),
    Fails("TrailingDotOnObject", "{{a.}}", R"({"a":{"b":"x"}})", "expected key for object, got object"),
    Fails("LeadingDot", "{{.a}}", R"({"a":"x"})", "expected key for object, got object"),
    Fails("LeadingDotOnArray", "{{.[[0]]}}", R"(["x"])", "index -1 out of range"),
    Gives("SpacesArePartOfKey", "{{ City }}", R"({" City ":"spaced","City":"plain"})", "spaced"),
    Fails("SpacesNotTrimmed", "{{ City }}", R"({"City":"plain"})", "key  City  not found"),
    Fails("CaseSensitive", "{{city}}", R"({"City":"Paris"})", "key city not found"),
    Fails("Missing", "{{a.c}}", R"({"a":{"b":"x"}})", "key c not found"),
    Fails("NullMember", "{{a}}", R"({"a":null})", "key a not found"),
    Fails("EmptyKey", "{{}}", R"({"":"x"})", "expected key for object, got object"),
    Gives("LastDuplicateWins", "{{a}}", R"({"a":"first","a":"last"})", "last"),
    Gives("RestIgnoredAfterString", "{{a.b.c}}", R"({"a":"x"})", "x"),
    Gives("RestIgnoredAfterNumber", "{{a.b}}", R"({"a":3})", "3"),
    Gives("RestIgnoredAfterBoolean", "{{a.b}}", R"({"a":true})", "true"),
    Gives("NullInsideIsNil", "{{a.b}}", "null", "<nil>"),
    Gives("StringDocument", "[{{}}]", R"("x")", "[x]"),
    Gives("NumberDocument", "{{anything}}", "1e6", "1000000"),
    Gives("IdInAddress", "https://example.org/item/{{id}}", R"({"id":1234567})", "https://example.org/item/1234567"),
    Gives("LargeInteger", "{{}}", "12345678901234567890", "12345678901234567000"),
    Gives("NegativeInteger", "{{}}", "-3", "-3"),
    Gives("Utf8Kept", "{{a}}", R"({"a":"Zürich \u2600"})", "Zürich \u2600")),
    CaseName);

// Arrays use only the index and objects only the key, so "list[[1]].name" takes the member "list",
// drops the 1 and then meets the array with "name", which has no index. "list.[[1]].name" gives
// the index a step of its own. With only one of the two bracket marks, the whole step is a key.
// Errors show the number as it was read, so "+03" is reported as 3, and both ends of the signed
// 64-bit range can be read.
INSTANTIATE_TEST_SUITE_P(Indexes, CreateString, testing::Values(
    Gives("First", "{{[[0]]}}", R"(["x","y"])", "x"),
    Gives("Last", "{{[[1]]}}", R"(["x","y"])", "y"),
    Gives("PlusSign", "{{[[+1]]}}", R"(["x","y"])", "y"),
    Gives("LeadingZeros", "{{[[001]]}}", R"(["x","y"])", "y"),
    Gives("MinusZero", "{{[[-0]]}}", R"(["x","y"])", "x"),
    Fails("PastEnd", "{{[[2]]}}", R"(["x","y"])", "index 2 out of range"),
    Fails("PastEndShownAsRead", "{{[[+03]]}}", R"(["x","y"])", "index 3 out of range"),
    Fails("Negative", "{{[[-1]]}}", R"(["x","y"])", "index -1 out of range"),
    Fails("NoIndexOnArray", "{{list}}", R"({"list":["x"]})", "index -1 out of range"),
    Fails("NullElement", "{{[[1]]}}", R"(["x",null])", "index 1 has no value"),
    Gives("KeyIgnoredOnArray", "{{whatever[[1]]}}", R"(["x","y"])", "y"),
    Gives("IndexIgnoredOnObject", "{{a[[5]]}}", R"({"a":"x"})", "x"),
    Fails("IndexOnKeyThenNoIndex", "{{list[[1]].name}}", R"({"list":[{"name":"a"},{"name":"b"}]})",
          "index -1 out of range"),
    Gives("ListThenIndex", "{{list.[[1]].name}}", R"({"list":[{"name":"a"},{"name":"b"}]})", "b"),
    Gives("TextAfterCloseIgnored", "{{[[1]]junk}}", R"(["x","y"])", "y"),
    Gives("CutAtNextOpen", "{{[[1[[0]]}}", R"(["x","y"])", "y"),
    Gives("FirstOfTwoIndexes", "{{[[1]][[0]]}}", R"(["x","y"])", "y"),
    Gives("CloseBeforeOpen", "{{x]]y[[1}}", R"(["a","b"])", "b"),
    Gives("CloseBeforeOpenKey", "{{x]]y[[1}}", R"({"x]]y":"k"})", "k"),
    Gives("OpenOnlyIsKey", "{{a[[1}}", R"({"a[[1":"k"})", "k"),
    Gives("CloseOnlyIsKey", "{{a]]}}", R"({"a]]":"k"})", "k"),
    // The dot cuts the path first, leaving "[[1" without "]]": all key.
    Fails("DotInsideIndex", "{{[[1.5]]}}", R"(["x","y"])", "index -1 out of range"),
    Gives("MinimumIsReadable", "{{a[[-9223372036854775808]]}}", R"({"a":"x"})", "x"),
    Fails("Maximum", "{{[[9223372036854775807]]}}", R"(["x"])", "index 9223372036854775807 out of range"),
    Fails("Minimum", "{{[[-9223372036854775808]]}}", R"(["x"])",
          "index -9223372036854775808 out of range")),
    CaseName);

// The index is read before the value is looked at, so these fail on any kind of value.
INSTANTIATE_TEST_SUITE_P(BadIndexes, CreateString, testing::Values(
    Fails("Letters", "{{[[abc]]}}", R"(["x"])", R"(parsing "abc": invalid syntax)"),
    Fails("LettersOnString", "{{s.[[abc]]}}", R"({"s":"hi"})", R"(parsing "abc": invalid syntax)"),
    Fails("LettersOnObject", "{{s[[abc]]}}", R"({"s":"hi"})", R"(parsing "abc": invalid syntax)"),
    Fails("LettersOnNull", "{{[[abc]]}}", "null", R"(parsing "abc": invalid syntax)"),
    Fails("Empty", "{{[[]]}}", R"(["x"])", R"(parsing "": invalid syntax)"),
    Fails("SignOnly", "{{[[-]]}}", R"(["x"])", R"(parsing "-": invalid syntax)"),
    Fails("TwoSigns", "{{[[+-1]]}}", R"(["x"])", R"(parsing "+-1": invalid syntax)"),
    Fails("Space", "{{[[ 1]]}}", R"(["x"])", R"(parsing " 1": invalid syntax)"),
    Fails("Underscore", "{{[[1_0]]}}", R"(["x"])", R"(parsing "1_0": invalid syntax)"),
    Fails("RandomIsCaseSensitive", "{{[[Random]]}}", R"(["x"])", R"(parsing "Random": invalid syntax)"),
    Fails("TooLarge", "{{[[9223372036854775808]]}}", R"(["x"])",
          R"(parsing "9223372036854775808": value out of range)"),
    Fails("TooSmall", "{{[[-9223372036854775809]]}}", R"(["x"])",
          R"(parsing "-9223372036854775809": value out of range)"),
    Fails("BeyondUnsigned", "{{[[99999999999999999999999]]}}", R"(["x"])",
          R"(parsing "99999999999999999999999": value out of range)"),
    Fails("QuoteEscaped", R"({{[[a"b]]}})", R"(["x"])", R"(parsing "a\"b": invalid syntax)"),
    Fails("BackslashEscaped", R"({{[[a\b]]}})", R"(["x"])", R"(parsing "a\\b": invalid syntax)"),
    Fails("TabEscaped", "{{[[\t]]}}", R"(["x"])", R"(parsing "\t": invalid syntax)"),
    Fails("ControlEscaped", "{{[[\x01]]}}", R"(["x"])", R"(parsing "\x01": invalid syntax)")),
    CaseName);

// Arrays with one element make the random pick certain. An empty array is reported with index -2,
// which tells a random pick from a missing index, shown as -1. For a null element the error names
// the position picked.
INSTANTIATE_TEST_SUITE_P(Random, CreateString, testing::Values(
    Gives("OneElement", "{{[[random]]}}", R"(["only"])", "only"),
    Gives("ThenPath", "{{list.[[random]].name}}", R"({"list":[{"name":"a"}]})", "a"),
    Fails("EmptyArray", "{{[[random]]}}", "[]", "index -2 out of range"),
    Fails("NullElement", "{{[[random]]}}", "[null]", "index 0 has no value"),
    Fails("IgnoredOnObject", "{{[[random]]}}", R"({"":"x"})", "expected key for object, got object")),
    CaseName);

TEST(GetValue, ResolvesOneValue) {
  json doc = json::parse(kFeed);
  // A path for getValue is written without the braces.
  auto city = getValue(doc, "[[0]].City");
  ASSERT_TRUE(city.ok()) << city.error();
  EXPECT_EQ(city.value(), "Paris");
  EXPECT_EQ(getValue(doc[0], "Temperature.fahrenheit").value(), "70.7");
  auto missing = getValue(doc[0], "Pressure");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "key Pressure not found");
}

// Collects the different values picked. It returns a value, so it cannot use the fatal assertions,
// which need a void function; it records the failure and stops, so that a broken pick is not
// reported once per round.
std::set<std::string> Picks(const json& doc, int count) {
  std::set<std::string> seen;
  for (int i = 0; i < count; ++i) {
    auto picked = createString("{{[[random]]}}", doc);
    if (!picked.ok()) {
      ADD_FAILURE() << picked.error();
      break;
    }
    seen.insert(picked.value());
  }
  return seen;
}

TEST(RandomPick, ReachesEveryElement) {
  // A fixed seed makes the picks repeatable. With three elements and 300 even picks, missing one
  // by chance is next to impossible.
  SeedRandom(7);
  EXPECT_EQ(Picks(json::parse(R"(["a","b","c"])"), 300), (std::set<std::string>{"a", "b", "c"}));
}

TEST(RandomPick, SafeFromSeveralThreads) {
  const json doc = json::parse(R"(["a","b","c"])");
  // Sized before the threads start, so the references they hold stay valid. Each thread fills its
  // own set and the document is only read, which leaves the random source as what they share.
  std::vector<std::set<std::string>> seen(4);
  std::vector<std::thread> threads;
  for (auto& s : seen) {
    threads.emplace_back([&doc, &s] { s = Picks(doc, 2000); });
  }
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, (std::set<std::string>{"a", "b", "c"}));
}

TEST(Parser, EvaluatesAgainstItsData) {
  Parser parser{json::parse(kFeed)};
  EXPECT_EQ(parser.ParseTemplate(kWeather).value(), "Weather Paris, France");
  // A parser made without data treats it as null.
  EXPECT_EQ(Parser{}.ParseTemplate("{{x}}").value(), "<nil>");
}

// The template is cut at single spaces outside the braces, and only then are the values filled in.
// A value with spaces, quotes or a leading dash therefore stays within one argument:
// "--to={{spaced}}.txt" becomes "--to=x  y.txt". Two spaces in a row, or one at the end, give an
// empty argument, so "recorder  {{v}} " has three: "", "one" and "". The same holds for the
// program, where "rm -rf" stays one name.
TEST(CreateCommand, CutsTheTemplateAndPutsEachValueWholeIntoItsPiece) {
  const char* const document = R"({"v":"one","spaced":"x  y","dash":"--flag","quoted":"\"a b\"","prog":"rm -rf",
                                  "first name":"Ann","empty":""})";
  const struct {
    const char* tmpl;
    std::string program;
    std::vector<std::string> args;
  } cases[] = {
      {"recorder {{v}}", "recorder", {"one"}},
      {"recorder {{spaced}}", "recorder", {"x  y"}},
      {"recorder {{dash}} {{quoted}}", "recorder", {"--flag", R"("a b")"}},
      {"{{prog}} /", "rm -rf", {"/"}},
      {"recorder --to={{spaced}}.txt", "recorder", {"--to=x  y.txt"}},
      {"recorder  {{v}} ", "recorder", {"", "one", ""}},
      {"recorder {{empty}}", "recorder", {""}},
      // A space between the braces belongs to the path and cuts nothing.
      {"recorder {{first name}}", "recorder", {"Ann"}},
      {"plain  text", "plain", {"", "text"}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    auto command = createCommand(c.tmpl, json::parse(document));
    ASSERT_TRUE(command.ok()) << c.tmpl << ": " << command.error();
    EXPECT_EQ(command->first, c.program) << c.tmpl;
    EXPECT_EQ(command->second, c.args) << c.tmpl;
  }
  // A missing key, a placeholder left open after a good one, and an index used on an object; one
  // of them is enough to fail the whole command.
  for (const char* failing : {"recorder {{missing}}", "recorder {{v}} {{v", "recorder {{[[0]]}}"}) {
    EXPECT_FALSE(createCommand(failing, json::parse(document))) << failing;
  }
}

// Puts "?" for a placeholder whatever its path says. "{{{{x}}}}" opens at the first braces and
// closes at the first "}}", which leaves "}}" as text. A placeholder left open gives an empty
// string for the whole template, even after good ones.
TEST(ParseEmpty, ReplacesPlaceholders) {
  const struct {
    const char* tmpl;
    const char* want;
  } cases[] = {
      {kWeather, "Weather ?, ?"},
      {"", ""},
      {"plain }} text", "plain }} text"},
      {"{{}}", "?"},
      {"{{{{x}}}}", "?}}"},
      {"{{a}} {{b", ""},
      {"{{", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseEmpty(c.tmpl), c.want) << c.tmpl;
}

// Only the plain space counts as blank; a tab, a line break or a no-break space makes the text
// non-empty.
TEST(IsEmptyString, OnlySpacesAreEmpty) {
  const struct {
    const char* text;
    bool empty;
  } cases[] = {
      {"", true},         {"   ", true},       {" a ", false},
      {"\t", false},      {"\n", false},      {"\u00a0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsEmptyString(c.text), c.empty) << '"' << c.text << '"';
}

}  // namespace
}  // namespace orvane
