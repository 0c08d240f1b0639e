/*
 * Checks how the text a plugin prints becomes the menu of a tray icon. Lines before the first
 * "---" are titles, later ones are menu lines nested by pairs of leading dashes, and what follows
 * a bar sets parameters. Most tests are tables whose rows go through ReadPluginOutput. Describe
 * flattens the resulting tree into texts such as "  B | text", with two blanks for each level, and
 * these are compared. ownLines first checks and removes the closing lines, so the rows list just
 * what the plugin printed.
 */
#include "common/plugin_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/emoji.h"
#include "unit/planned_lines.h"

namespace orvane {
namespace {

using Lines = std::vector<std::string>;
using testing::Describe;
using namespace std::string_literals;

// What Describe makes of the closing line. EndsEveryMenuWithRefresh ties it to RefreshLine, so a
// change of that line shows up there as well as in every use of ownLines.
const std::string kRefresh = "Refresh | text, refresh";

// Test names from the table, so that a failure names its case.
template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest wants these names unique within a suite and without blanks or punctuation, so the
  // rows are named in joined words.
  return info.param.name;
}

std::vector<std::string> titlesOf(const PluginMenu& menu) {
  std::vector<std::string> titles;
  for (const auto& title : menu.titles) titles.push_back(title.text);
  return titles;
}

// The plugin's own lines, less the separator and "Refresh" that close every menu.
Lines ownLines(const PluginMenu& menu) {
  Lines lines = Describe(menu.lines);
  EXPECT_FALSE(lines.empty());
  // Returns early so that the code below does not remove a line that is not the closing one. The
  // ASSERT macros cannot be used here, because they return without a value and this function
  // returns one.
  if (lines.empty() || lines.back() != kRefresh) {
    ADD_FAILURE() << "the menu does not end with Refresh";
    return lines;
  }
  lines.pop_back();
  // A menu without lines of its own holds "Refresh" alone, with no separator before it. In any
  // other menu the separator must come right before "Refresh".
  if (!lines.empty()) {
    EXPECT_EQ(lines.back(), " | separator");
    lines.pop_back();
  }
  return lines;
}

struct Output {
  const char* name;
  std::string output;
  Lines titles;
  Lines lines;  // without the closing separator and "Refresh"
};

// Without this, GoogleTest would print a failing row's parameter as raw bytes.
void PrintTo(const Output& c, std::ostream* os) { *os << c.name; }

class ReadsOutput : public ::testing::TestWithParam<Output> {};

TEST_P(ReadsOutput, IntoTitlesAndNestedLines) {
  const Output& c = GetParam();
  const PluginMenu menu = ReadPluginOutput(c.output);
  EXPECT_EQ(titlesOf(menu), c.titles);
  EXPECT_EQ(ownLines(menu), c.lines);
}

// A line of dashes alone is a separator whose level follows from its length: three dashes give the
// top level, four or five the first level down, six the second. A level with no line to hold it
// moves up, so "--A" after a lone separator lands at the top. A line that holds others loses its
// own action, and one whose href is refused stays enabled so that its submenu can open. A line
// left out takes its nested lines along, and a parent left with none keeps its action, as in "A |
// url a:".
INSTANTIATE_TEST_SUITE_P(
    Layout, ReadsOutput,
    ::testing::Values(
        Output{"Empty", "", {}, {}}, Output{"TitlesOnlyWithoutADashLine", "One\nTwo\n", {"One", "Two"}, {}},
        Output{"TitlesTakeTurnsAndAreNoMenuLines",
               "One\nTwo\nThree\n---\nFour\nFive\n",
               {"One", "Two", "Three"},
               {"Four | text", "Five | text"}},
        Output{"BlankLinesAndWindowsLineEnds", "\r\nOne\r\n  \r\n---\r\n\r\nTwo\r\n", {"One"}, {"Two | text"}},
        Output{"OnlyTheFirstDashLineEndsTheTitles",
               "T\n---\nA\n---\nB\n",
               {"T"},
               {"A | text", " | separator", "B | text"}},
        Output{"SeparatorsAtEveryLevel",
               "T\n---\nA\n--B\n-----\n--C\n----E\n------\n----F\n---\nG\n",
               {"T"},
               {"A | submenu", "  B | text", "   | separator", "  C | submenu", "    E | text", "     | separator",
                "    F | text", " | separator", "G | text"}},
        Output{"FourDashesAreASeparatorOneLevelDown",
               "T\n---\nA\n--B\n----\n--C\n",
               {"T"},
               {"A | submenu", "  B | text", "   | separator", "  C | text"}},
        Output{"NestingUpAndDownSeveralLevelsAtOnce",
               "T\n---\nA\n--B\n----C\n------D\nE\n--F\n------G\n--H\n",
               {"T"},
               {"A | submenu", "  B | submenu", "    C | submenu", "      D | text", "E | submenu", "  F | submenu",
                "    G | text", "  H | text"}},
        Output{"ASubmenuLineLosesItsOwnAction",
               "T\n---\nA | href=https://a.example\n--B\n",
               {"T"},
               {"A | submenu", "  B | text"}},
        Output{
            "ARefusedHrefKeepsItsSubmenuOpen", "T\n---\nA | href=nowhere\n--B\n", {"T"}, {"A | submenu", "  B | text"}},
        Output{"ASeparatorHoldsNoSubmenu", "T\n---\n-----\n--A\n", {"T"}, {" | separator", "A | text"}},
        Output{"LinesLeftOutWithWhatTheyHold",
               "T\n---\nA\nB | dropdown=false\n--B1\nC | alternate=true\nD\nE | dropdown=true\n",
               {"T"},
               {"A | text", "D | text", "E | text"}},
        Output{"NoSubmenuWhenAllItHoldsIsLeftOut",
               "T\n---\nA | href=a:\n--B | dropdown=false\n----C\n",
               {"T"},
               {"A | url a:"}},
        Output{"DashesInsideATitleAreText",
               "-5 \xC2\xB0"
               "C\n--x\n---\n-1 | href=a:\n",
               {"-5 \xC2\xB0"
                "C",
                "--x"},
               {"-1 | url a:"}}),
    caseName<Output>);

TEST(ReadPluginOutput, KeepsLinesNestedDeeperThanTheTrayGoesAtItsDeepestLevel) {
  std::string output = "T\n---\n";
  for (int depth = 0; depth <= kMaxSubmenuDepth + 3; ++depth) {
    // Two dashes for each level, so the loop makes a single chain that goes three levels past the
    // deepest one allowed.
    output += std::string(2 * static_cast<std::size_t>(depth), '-') + "L" + std::to_string(depth) + "\n";
  }
  const Lines lines = ownLines(ReadPluginOutput(output));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kMaxSubmenuDepth + 4));
  const std::string deepest(2 * static_cast<std::size_t>(kMaxSubmenuDepth), ' ');
  // The last line that may still hold others, one level above the deepest. The literal L15 ties
  // this test to a kMaxSubmenuDepth of 16 and has to change along with it.
  EXPECT_EQ(lines[kMaxSubmenuDepth - 1], deepest.substr(2) + "L15 | submenu");
  // From the limit on, the lines become neighbours at the same level, so each is plain text and
  // none is a submenu.
  for (int depth = kMaxSubmenuDepth; depth <= kMaxSubmenuDepth + 3; ++depth) {
    EXPECT_EQ(lines[static_cast<std::size_t>(depth)], deepest + "L" + std::to_string(depth) + " | text");
  }
}

// One line, and the menu line or the text it becomes.
struct LineCase {
  const char* name;
  std::string line;
  std::string want;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadsParameters : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadsParameters, OfAMenuLine) {
  const LineCase& c = GetParam();
  // The title and the dash line in front make the tested line the only one of its own in the menu.
  // A row that added or lost a line would fail as well.
  EXPECT_EQ(ownLines(ReadPluginOutput("T\n---\n" + c.line + "\n")), Lines{c.want});
}

// In double quotes a backslash escapes a quote or another backslash, and \d stays as it is; single
// quotes keep every backslash. Arguments are ordered by number, so param10 comes after param2, and
// param0 is ignored. A program wins over an address. A refused href greys the line only when
// nothing else is left to do: with refresh=true or a program the line stays enabled. The row with
// a NUL needs its s suffix, since a string made from the bare literal would end at the NUL and
// leave an acceptable address.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadsParameters,
    ::testing::Values(
        LineCase{"TextAlone", "Just text", "Just text | text"},
        LineCase{"Href", "Open | href=https://example.org/?a=1&b=2", "Open | url https://example.org/?a=1&b=2"},
        LineCase{"HrefOfAnyScheme", "Mail | href=mailto:me@example.org", "Mail | url mailto:me@example.org"},
        LineCase{"DoubleQuotes", R"(Open | href="https://example.org/a b")", "Open | url https://example.org/a b"},
        LineCase{"SingleQuotes", "Open | href='https://example.org/a b'", "Open | url https://example.org/a b"},
        LineCase{"EscapesInDoubleQuotesOnly", R"(Run | bash="/bin/a \"b\" c:\d\\" param1='\x')",
                 R"(Run | run /bin/a "b" c:\d\ [\x])"},
        LineCase{"AnUnclosedQuoteEndsWithTheLine", R"(Open | href="https://example.org/a b)",
                 "Open | url https://example.org/a b"},
        LineCase{"ABarBeforeEachKey", "Run | bash=/bin/echo | param1=a | param2=\"b c\" | refresh=true",
                 "Run | run /bin/echo [a] [b c], refresh"},
        LineCase{"BarsWithoutBlanks", "Open|href=x:|disabled=true", "Open | url x:, disabled"},
        LineCase{"ShellAsBash", "Run | shell=/usr/bin/env param1=true", "Run | run /usr/bin/env [true]"},
        LineCase{"ParamsInNumberOrder", "Run | bash=/p param10=j param2=b param1=a", "Run | run /p [a] [b] [j]"},
        LineCase{"ParamsThatAreNoNumberIgnored", "Run | bash=/p param=x paramx=y param0=z param1=a",
                 "Run | run /p [a]"},
        LineCase{"ParamsWithoutAProgramIgnored", "Text | param1=a", "Text | text"},
        LineCase{"Terminal", "Run | bash=/bin/top terminal=true", "Run | run /bin/top in terminal"},
        LineCase{"TerminalFalse", "Run | bash=/bin/top terminal=false", "Run | run /bin/top"},
        LineCase{"AProgramBeforeAnAddress", "Both | href=https://example.org bash=/bin/true", "Both | run /bin/true"},
        LineCase{"RefreshAlone", "Again | refresh=true", "Again | text, refresh"},
        LineCase{"DisabledAndChecked", "X | disabled=true checked=true", "X | text, disabled, checked"},
        LineCase{"FlagsFalse", "X | disabled=false checked=no refresh=0", "X | text"},
        LineCase{"KeysAndValuesInAnyCase", "X | DISABLED=True Checked=TRUE", "X | text, disabled, checked"},
        LineCase{"TheLastOfAKeyGivenTwice", "X | href=a: href=b:", "X | url b:"},
        LineCase{"UnknownKeys", "X | sfimage=star md=true webview=true tooltip='a b' = =x bare", "X | text"},
        LineCase{"ABarInTheParametersIsNoText", "A | b | href=z:", "A | url z:"},
        // Only an address as written opens; anything else is refused whole and greyed.
        LineCase{"HrefWithoutASchemeRefused", "Open | href=example.org", "Open | text, disabled"},
        LineCase{"HrefLikeAnOptionRefused", "Open | href=--help://x", "Open | text, disabled"},
        LineCase{"HrefSchemeStartingWithADigitRefused", "Open | href=1http://x", "Open | text, disabled"},
        LineCase{"HrefWithANulRefused", "Open | href=https://a.example/\0.evil"s, "Open | text, disabled"},
        LineCase{"HrefWithALineBreakInQuotesRefused", "Open | href='https://a.example/\rx'", "Open | text, disabled"},
        LineCase{"HrefWithAC1ControlRefused", "Open | href=https://a.example/\xC2\x85", "Open | text, disabled"},
        LineCase{"HrefWithOtherNonAsciiKept", "Open | href=https://\xC3\xA4.example/\xC2\xA0",
                 "Open | url https://\xC3\xA4.example/\xC2\xA0"},
        LineCase{"RefusedHrefStillRefreshes", "Open | href=x refresh=true", "Open | text, refresh"},
        LineCase{"RefusedHrefLeavesTheProgram", "Run | href=x bash=/bin/true", "Run | run /bin/true"},
        LineCase{"KeptLooksDrawNothing", "X | color=red font=Menlo size=12 key=CmdOrCtrl+r", "X | text"}),
    caseName<LineCase>);

class ShowsText : public ::testing::TestWithParam<LineCase> {};

TEST_P(ShowsText, AsTitleAndMenuLine) {
  const LineCase& c = GetParam();
  // The same line is given as a title and as a menu line, so that one row proves both are cleaned
  // by the same rules.
  const PluginMenu menu = ReadPluginOutput(c.line + "\n---\n" + c.line + "\n");
  EXPECT_EQ(titlesOf(menu), Lines{c.want});
  ASSERT_FALSE(menu.lines.empty());
  // Compares the title itself, not Describe's text, so blanks kept by trim=false are checked
  // exactly.
  EXPECT_EQ(menu.lines.front().title, c.want);
}

// length counts characters after trimming and emoji, and the ellipsis comes on top: ":smile:abc"
// with length=2 gives the emoji, "a" and the ellipsis, while "Hello" with length=5 stays whole. In
// "10::smile:" the first colon remains text and the second opens the code. Each byte that is not
// valid UTF-8 gives one replacement character, so the encoded surrogate ED A0 80 gives three. The
// literal before "a" is split because a hex escape would otherwise take that letter as a further
// digit.
INSTANTIATE_TEST_SUITE_P(
    Text, ShowsText,
    ::testing::Values(LineCase{"Trimmed", " \t padded \t | color=red", "padded"},
                      LineCase{"TrimFalse", "  padded  | trim=false", "  padded  "},
                      LineCase{"Emoji", ":smile: ok :+1:", "\xF0\x9F\x98\x84 ok \xF0\x9F\x91\x8D"},
                      LineCase{"EmojiSideBySide", ":smile::smile:", "\xF0\x9F\x98\x84\xF0\x9F\x98\x84"},
                      LineCase{"NoEmojiForOtherColons", "10:30:45 :nope: a:b :", "10:30:45 :nope: a:b :"},
                      LineCase{"AColonBeforeACode", "at 10::smile:", "at 10:\xF0\x9F\x98\x84"},
                      LineCase{"EmojizeFalse", ":smile: | emojize=false", ":smile:"},
                      LineCase{"ColourCodes", "\x1B[1;31mred\x1B[0m and \x1B[38;5;208mamber\x1B[m", "red and amber"},
                      LineCase{"ColourCodesWhateverAnsiSays", "\x1B[32mgreen\x1B[0m | ansi=false", "green"},
                      LineCase{"OtherEscapesAndControls", "\x1B]0;window\x07x\x1B(By\x01z\x7F", "xyz"},
                      LineCase{"AnEscapeCutOff", "x\x1B[31", "x"},
                      LineCase{"Length", "Hello world | length=5", "Hello\xE2\x80\xA6"},
                      LineCase{"LengthInCharacters", "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4 | length=3",
                               "\xC3\x84\xC3\x96\xC3\x9C\xE2\x80\xA6"},
                      LineCase{"LengthNotReached", "Hello | length=5", "Hello"},
                      LineCase{"LengthAfterTrimAndEmoji", "  :smile:abc  | length=2",
                               "\xF0\x9F\x98\x84"
                               "a\xE2\x80\xA6"},
                      LineCase{"LengthThatIsNoCount", "Hello | length=0 length=-1", "Hello"},
                      LineCase{"LengthNoNumber", "Hello | length=two", "Hello"},
                      LineCase{"InvalidUtf8", "ok\xFF\xC3(\xED\xA0\x80",
                               "ok\xEF\xBF\xBD\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                      LineCase{"LabelsAsWritten", "_a_ & <b> %s {{x}}", "_a_ & <b> %s {{x}}"}),
    caseName<LineCase>);

TEST(ReadPluginOutput, TakesAPngImageForATitleOrALine) {
  // Only the eight bytes of the signature are genuine PNG. What follows is plain text, so the
  // expected images show that the start of the data decides.
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "IHDR and the rest";
  std::string b64 = Base64Encode(png);
  // The 25 bytes encode to 36 characters, the last two of them "=". Both forms must decode to the
  // same image, and the "=" signs must stay part of the value although "=" also separates keys
  // from values.
  std::string unpadded = b64;
  while (unpadded.ends_with('=')) unpadded.pop_back();
  // Should the fixture's length ever become a multiple of three, there would be no padding and the
  // unpadded case would prove nothing.
  ASSERT_NE(unpadded, b64) << "the fixture should need padding";
  const std::string notPng = Base64Encode(std::string("GIF89a and the rest"));

  // The first title has no text and is kept for its image. Data that is no PNG, or no Base64 at
  // all, costs a line its image but not its text.
  const PluginMenu menu =
      ReadPluginOutput("| image=" + b64 + "\nT | templateImage=" + unpadded + "\nU | image=" + notPng +
                       "\n---\nA | image=" + b64 + "\nB | image=not!base64\n");
  ASSERT_EQ(menu.titles.size(), 3u);
  EXPECT_EQ(menu.titles[0].text, "");
  EXPECT_EQ(menu.titles[0].image, (LineImage{.png = png, .isTemplate = false}));
  EXPECT_EQ(menu.titles[1].image, (LineImage{.png = png, .isTemplate = true}));
  EXPECT_EQ(menu.titles[2].image, LineImage{});
  EXPECT_EQ(ownLines(menu), (Lines{"A | text, image", "B | text"}));
  // Describe only says that there is an image, so the bytes are compared here.
  EXPECT_EQ(menu.lines.front().image.png, png);
}

TEST(ReadPluginOutput, KeepsLooksTheTraysMayDraw) {
  const PluginMenu menu =
      ReadPluginOutput("CPU | color=#ff0000 font='Ubuntu Mono' size=12\n---\nQuit | key=CmdOrCtrl+q color=red\n");
  ASSERT_EQ(menu.titles.size(), 1u);
  // The values are carried along as text, just as written: size stays "12", and a key that was not
  // given leaves its member empty.
  EXPECT_EQ(menu.titles[0].look, (LineLook{.color = "#ff0000", .font = "Ubuntu Mono", .size = "12", .key = ""}));
  ASSERT_FALSE(menu.lines.empty());
  EXPECT_EQ(menu.lines.front().look, (LineLook{.color = "red", .font = "", .size = "", .key = "CmdOrCtrl+q"}));
}

TEST(ReadPluginOutput, ReadsAnOutputOfOneMebibyte) {
  constexpr std::size_t kMiB = 1024 * 1024;
  std::string output = "Big\n---\n";
  std::size_t count = 0;
  // An item takes 76 bytes plus the digits of its number, at most 81 here. Stopping 100 bytes
  // short therefore leaves at least 19 for the filler below, so that its subtraction cannot wrap
  // below zero.
  while (output.size() < kMiB - 100) {
    output += "Item " + std::to_string(count++) + " | href='https://example.org/" + std::string(40, 'x') + "'\n";
  }
  // One long line of filler and its line end bring the output to exactly one mebibyte.
  output += std::string(kMiB - output.size() - 1, 'z') + "\n";
  ASSERT_EQ(output.size(), kMiB);

  const PluginMenu menu = ReadPluginOutput(output);
  EXPECT_EQ(titlesOf(menu), Lines{"Big"});
  const Lines lines = ownLines(menu);
  // Makes sure that the output holds more items than the cap. Otherwise the count below would not
  // show that lines are cut off.
  ASSERT_GT(count, kMaxPluginLines);
  ASSERT_EQ(lines.size(), kMaxPluginLines);
  // Items are numbered from 0, so the last one kept is one below the cap. Its full address shows
  // that the cut falls between lines and not inside one.
  EXPECT_EQ(lines.back(),
            "Item " + std::to_string(kMaxPluginLines - 1) + " | url https://example.org/" + std::string(40, 'x'));
}

TEST(ReadPluginOutput, LeavesOutTitlesAndLinesPastTheCap) {
  std::string output;
  // The titles alone go past the cap, and the menu lines still reach theirs in full below, so the
  // two are counted separately.
  for (std::size_t i = 0; i < kMaxPluginLines + 5; ++i) output += "T" + std::to_string(i) + "\n";
  output += "---\n";
  for (std::size_t i = 0; i < kMaxPluginLines + 5; ++i) output += "L" + std::to_string(i) + "\n--sub\n";
  const PluginMenu menu = ReadPluginOutput(output);
  EXPECT_EQ(menu.titles.size(), kMaxPluginLines);
  // Nested lines count too: 1000 parents, each with its one child.
  EXPECT_EQ(menu.lines.size(), kMaxPluginLines / 2 + 2);
  EXPECT_EQ(ownLines(menu).size(), kMaxPluginLines);
}

TEST(ReadPluginOutput, EndsEveryMenuWithRefresh) {
  // With no lines of the plugin's own there is nothing to separate, so "Refresh" stands alone.
  EXPECT_EQ(Describe(ReadPluginOutput("T\n").lines), Lines{kRefresh});
  EXPECT_EQ(Describe(ReadPluginOutput("T\n---\nA\n").lines), (Lines{"A | text", " | separator", kRefresh}));
  EXPECT_EQ(Describe(RefreshLine()), kRefresh);
}

TEST(EmojiCodes, AreSortedAndUniqueForTheLookup) {
  const auto codes = EmojiCodes();
  ASSERT_GT(codes.size(), 1000u);
  // Looks for the first pair of neighbours where the earlier name is not smaller. Using >= catches
  // equal names along with wrong order, so finding no pair proves the table both sorted and free
  // of duplicates.
  EXPECT_TRUE(std::adjacent_find(codes.begin(), codes.end(), [](const EmojiCode& a, const EmojiCode& b) {
                return a.name >= b.name;
              }) == codes.end());
  EXPECT_EQ(EmojiFor("smile"), "\xF0\x9F\x98\x84");
  EXPECT_EQ(EmojiFor("white_check_mark"), "\xE2\x9C\x85");
  EXPECT_EQ(EmojiFor("-1"), "\xF0\x9F\x91\x8E");
  // A name has to match exactly: an empty one or one with a trailing blank gives an empty text,
  // which stands for no emoji.
  EXPECT_EQ(EmojiFor(""), "");
  EXPECT_EQ(EmojiFor("smile "), "");
}

}  // namespace
}  // namespace orvane
