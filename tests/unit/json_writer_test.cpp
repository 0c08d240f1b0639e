#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_record.h"
#include "common/json_writer.h"

namespace orvane {
namespace {

struct StringCase {
  std::string_view input;
  std::string_view written;
};

TEST(JsonWriter, EscapesStringsAsBrowsersAndTheConfigFileExpect) {
  constexpr std::array cases{
      StringCase{"plain", R"("plain")"},
      StringCase{"<b>Tom & Jerry</b>", R"("\u003cb\u003eTom \u0026 Jerry\u003c/b\u003e")"},
      StringCase{"quote \" and \\ backslash", R"("quote \" and \\ backslash")"},
      StringCase{"line\nfeed\rreturn\ttab", R"("line\nfeed\rreturn\ttab")"},
      StringCase{std::string_view("nul\0bell\a", 9), R"("nul\u0000bell\u0007")"},
      StringCase{"\x7f", "\"\x7f\""},
      StringCase{"°C ünïcode 日本 😀", "\"°C ünïcode 日本 😀\""},
      StringCase{"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      // Invalid UTF-8: a lone continuation byte, a truncated sequence, an overlong form,
      // an encoded surrogate and a code point above U+10FFFF.
      StringCase{"a\x80z", R"("a\ufffdz")"},
      StringCase{"\xe6\x97", R"("\ufffd\ufffd")"},
      StringCase{"\xc0\xaf", R"("\ufffd\ufffd")"},
      StringCase{"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      StringCase{"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.input);
    EXPECT_EQ(out, c.written) << c.input;
    // Whatever we write must parse back.
    EXPECT_TRUE(nlohmann::json::accept(out)) << out;
  }
}

// Long plain runs are skipped a word at a time: a special byte must be found at any offset.
TEST(JsonWriter, FindsASpecialByteAtEveryPlaceInALongPlainRun) {
  for (const std::string_view special :
       {"\"", "\\", "<", ">", "&", "\x01", "\x1f", "\x80", "\xe2\x80\xa8", "é", " ", "\x7f"}) {
    std::string alone;
    AppendJsonString(alone, special);
    const std::string_view escaped = std::string_view(alone).substr(1, alone.size() - 2);
    for (std::size_t at = 0; at <= 24; ++at) {
      const std::string input = std::string(at, 'a') + std::string(special) + std::string(24 - at, 'b');
      std::string out;
      AppendJsonString(out, input);
      EXPECT_EQ(out, "\"" + std::string(at, 'a') + std::string(escaped) + std::string(24 - at, 'b') + "\"")
          << "at " << at;
    }
  }
}

TEST(JsonWriter, WritesGenericValuesCompactlyWithSortedMembers) {
  const auto value = nlohmann::json::parse(
      R"({"zeta": 1, "alpha": [true, false, null, 2.5, -0.0, 22.0, 1e21, 1e-7, 18446744073709551615],
          "Beta": {"b": "x", "a": {}}, "10": [], "5": "five"})");
  JsonWriter w;
  w.value(value);
  EXPECT_EQ(w.str(),
            R"({"10":[],"5":"five","Beta":{"a":{},"b":"x"},"alpha":[true,false,null,2.5,-0,22,1e+21,1e-7,)"
            R"(18446744073709551615],"zeta":1})");
}

// Pieces handed over as the text grows, put together, are the text written whole.
TEST(JsonWriter, HandsALargeTextToItsSinkInPiecesThatMakeTheWhole) {
  std::map<std::string, std::vector<std::string>> value;
  for (int i = 0; i < 300; ++i) value["k" + std::to_string(i)] = {std::string(5000 + i, 'a'), "<&>", ""};
  std::vector<std::string> pieces;
  JsonWriter streamed([&](std::string_view piece) { pieces.emplace_back(piece); });
  WriteJson(streamed, value);
  streamed.flush();
  ASSERT_GT(pieces.size(), 3u);
  std::string joined;
  for (const auto& piece : pieces) joined += piece;
  EXPECT_EQ(joined, ToJson(value));
  EXPECT_EQ(streamed.str(), "");
}

TEST(JsonWriter, PlacesCommasBetweenMembersAndElements) {
  JsonWriter w;
  w.beginObject();
  w.key("a");
  w.integer(std::numeric_limits<std::int64_t>::min());
  w.key("b");
  w.beginArray();
  w.beginObject();
  w.endObject();
  w.beginArray();
  w.endArray();
  w.string("s");
  w.endArray();
  w.key("c");
  w.null();
  w.endObject();
  EXPECT_EQ(w.str(), R"({"a":-9223372036854775808,"b":[{},[],"s"],"c":null})");
}

struct Inner {
  std::string Text;
  static constexpr auto fields() { return std::tuple{field("text", &Inner::Text)}; }
};

struct Outer {
  std::int64_t Count = 0;
  std::vector<Inner> Items;
  std::map<std::string, Inner> Named;
  bool Flag = false;
  double Ratio = 0;
  static constexpr auto fields() {
    return std::tuple{field("count", &Outer::Count), field("items", &Outer::Items, true),
                      field("named", &Outer::Named), field("flag", &Outer::Flag), field("ratio", &Outer::Ratio)};
  }
};

TEST(JsonWriter, WritesRecordsInDeclarationOrderAndLeavesOutEmptyOptionalMembers) {
  Outer outer;
  EXPECT_EQ(ToJson(outer), R"({"count":0,"named":{},"flag":false,"ratio":0})");
  outer.Count = 3;
  outer.Items = {{"x"}};
  outer.Named = {{"b", {"2"}}, {"a", {"1"}}};
  outer.Ratio = 0.1;
  EXPECT_EQ(ToJson(outer),
            R"({"count":3,"items":[{"text":"x"}],"named":{"a":{"text":"1"},"b":{"text":"2"}},"flag":false,"ratio":0.1})");
}

}  // namespace
}  // namespace orvane
