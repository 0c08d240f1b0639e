// The Windows rules of the platform layer, checked on any system.

#include "platform/winrules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

namespace orvane::platform::winrules {
namespace {

// How a Windows program's C runtime (and CommandLineToArgvW) splits its command line: the
// first piece is read up to the next space outside quotes, with no escapes; in the others
// 2n backslashes before a quote give n and the quote delimits, 2n+1 give n and a literal
// quote, backslashes elsewhere are literal, and "" inside quotes is a literal quote.
std::vector<std::string> splitLikeTheRuntime(std::string_view line) {
  // Walks the line once with one index: the first piece up to its end, then each later piece with
  // the backslash rules. The tests compare its result with the list they started from, so a
  // quoting mistake shows as a changed, split or joined argument.
  std::vector<std::string> args;
  std::size_t i = 0;
  std::string first;
  bool quoted = false;
  // A backslash gets no special treatment here, so in "C:\dir\" x the quote after the last
  // backslash still closes the piece, which gives C:\dir\.
  for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else {
      first += line[i];
    }
  }
  // Pushed even when empty, so the result always has the program at index 0 and the arguments
  // after it.
  args.push_back(first);
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // Blanks at the end of the line add no argument. An empty argument comes only from a pair of
    // quotes, which starts a piece that stays empty and is still pushed.
    if (i >= line.size()) return args;
    std::string arg;
    quoted = false;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      if (line[i] == '\\') {
        // The whole run of backslashes is counted first, because its meaning depends on the
        // character after it.
        std::size_t n = 0;
        while (i < line.size() && line[i] == '\\') {
          ++n;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          // Three backslashes and a quote give one backslash and a literal quote. Two and a quote
          // give one backslash, and the quote is left for the next round to open or close with.
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            // The index is on the quote here, so the loop's own increment steps over it and it
            // never toggles the quoted state.
            continue;
          }
        } else {
          arg.append(n, '\\');
        }
        // The run left the index one past the last backslash. Stepping back cancels the loop's
        // increment, without which the character after the run would be lost.
        --i;
        continue;
      }
      if (line[i] == '"') {
        // The second quote of the pair is skipped and the piece stays quoted: "a""b" reads as a"b.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      arg += line[i];
    }
    args.push_back(arg);
  }
}

struct QuoteCase {
  std::string_view arg;
  std::string_view quoted;
};

TEST(QuoteWindowsArgument, QuotesOnlyWhatNeedsItAndDoublesBackslashesOnlyBeforeQuotes) {
  constexpr std::array cases{
      QuoteCase{"", R"("")"},
      QuoteCase{"plain", "plain"},
      QuoteCase{":28100", ":28100"},
      QuoteCase{"a b", R"("a b")"},
      QuoteCase{"tab\there", "\"tab\there\""},
      QuoteCase{"line\nbreak", "\"line\nbreak\""},
      QuoteCase{R"(say "hi")", R"("say \"hi\"")"},
      QuoteCase{R"(")", R"("\"")"},
      QuoteCase{R"(C:\dir\file)", R"(C:\dir\file)"},
      QuoteCase{R"(\)", R"(\)"},
      QuoteCase{R"(C:\My Dir\)", R"("C:\My Dir\\")"},
      QuoteCase{R"(a\\b c)", R"("a\\b c")"},
      QuoteCase{R"(a\"b)", R"("a\\\"b")"},
      QuoteCase{R"(a\\"b)", R"("a\\\\\"b")"},
      QuoteCase{"%PATH%&|<>^", "%PATH%&|<>^"},
      QuoteCase{"Grüße 日本", "\"Grüße 日本\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteWindowsArgument(c.arg), c.quoted) << c.arg;
}

TEST(BuildCommandLine, EveryArgumentArrivesUnchangedAtTheRuntimesParser) {
  const std::vector<std::vector<std::string>> argumentLists{
      {},
      {":28100", "5"},
      {"", "", "x"},
      {" ", "a b", "\t"},
      {R"(")", R"("")", R"("quoted")", R"(in"side)"},
      {R"(\)", R"(\\)", R"(end\)", R"(end\\)", R"(C:\My Dir\)", R"(\\server\share)"},
      {R"(\")", R"(\\")", R"(a\\\"b)", R"(" \ ")"},
      {"--flag=value with spaces", "-", "--", "/c", "& echo pwned", "|more"},
  };
  // The program ending in a backslash is here because the first piece knows no escapes: doubling
  // that backslash, as is right for an argument, would bring it back as two.
  for (const std::string program : {R"(C:\Program Files\Orvane\menulet.exe)", "prog", R"(C:\dir\)"}) {
    for (const auto& args : argumentLists) {
      auto line = BuildCommandLine(program, args);
      ASSERT_TRUE(line) << line.error();
      std::vector<std::string> expected{program};
      expected.insert(expected.end(), args.begin(), args.end());
      EXPECT_EQ(splitLikeTheRuntime(*line), expected) << *line;
    }
  }
  // Pins the exact text, which a round trip can't: the program is quoted even without a space in
  // it, the arguments only where they need it.
  EXPECT_EQ(*BuildCommandLine(R"(C:\Tools\Orvane\menulet.exe)", {":28100", "5"}),
            R"("C:\Tools\Orvane\menulet.exe" :28100 5)");
}

TEST(BuildCommandLine, RefusesWhatNoCommandLineCanCarry) {
  // Without escapes in the first piece, a quote inside the program's name has no spelling.
  EXPECT_FALSE(BuildCommandLine(R"(C:\odd"name.exe)", {}));
  // The length of 10 keeps the NUL and what follows it in the string; built from the bare literal
  // it would end after "nul". A command line ends at its first NUL, so such an argument would
  // arrive cut.
  EXPECT_FALSE(BuildCommandLine("prog", {std::string("nul\0inside", 10)}));
}

// Quotes only switch whether a blank ends the piece and are dropped wherever they stand, so "C:\My
// Tools"\orvane.exe reads as one path.
TEST(ProgramOfCommandLine, ReadsTheFirstPieceAsWindowsDoes) {
  struct Case {
    const char* line;
    const char* program;
  };
  const std::array cases{
      Case{R"("C:\Program Files\Orvane\orvane.exe")", R"(C:\Program Files\Orvane\orvane.exe)"},
      Case{R"("C:\Program Files\Orvane\orvane.exe" --min "x y")", R"(C:\Program Files\Orvane\orvane.exe)"},
      Case{R"(C:\Tools\orvane.exe /x)", R"(C:\Tools\orvane.exe)"},
      Case{"C:\\Tools\\orvane.exe\targ", R"(C:\Tools\orvane.exe)"},
      // Unquoted, a space ends it: Windows itself would look for C:\Program.
      Case{R"(C:\Program Files\Orvane\orvane.exe)", R"(C:\Program)"},
      Case{R"("C:\My Tools"\orvane.exe x)", R"(C:\My Tools\orvane.exe)"},
      Case{R"("")", ""},
      Case{"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramOfCommandLine(c.line), c.program) << c.line;
  // The reader must undo what BuildCommandLine writes, whatever arguments follow, here one with a
  // space and one that is a lone quote.
  for (const std::string program : {R"(C:\Program Files\Orvane\orvane.exe)", R"(D:\Grüße 日本\orvane.exe)"}) {
    EXPECT_EQ(ProgramOfCommandLine(*BuildCommandLine(program, {"a b", "\""})), program);
  }
}

// The command interpreter reads this line before the script does. Inside quotes it leaves
// separators and operators alone, so those arguments are quoted; percent signs are expanded even
// there, so they are refused, as are quotes, exclamation marks and line breaks.
TEST(BuildBatchCommandLine, QuotesWhatTheInterpreterWouldSplitAndRefusesWhatItWouldChange) {
  struct Case {
    std::vector<std::string> args;
    std::string_view line;  // empty: refused
  };
  const std::array cases{
      Case{{}, R"("C:\b\run.bat")"},
      Case{{"plain", "C:\\dir\\"}, R"("C:\b\run.bat" plain C:\dir\)"},
      Case{{"", "a b", "x&y", "a|b", "(x)", "a^b", "k=v", "a,b;c", "<in>"},
           R"-("C:\b\run.bat" "" "a b" "x&y" "a|b" "(x)" "a^b" "k=v" "a,b;c" "<in>")-"},
      Case{{R"(say "hi")"}, ""},
      Case{{"%PATH%"}, ""},
      Case{{"wow!"}, ""},
      Case{{"two\nlines"}, ""},
      Case{{"cr\r"}, ""},
  };
  for (const auto& c : cases) {
    auto line = BuildBatchCommandLine(R"(C:\b\run.bat)", c.args);
    // An empty string can stand for a refusal because an accepted line holds at least the quoted
    // script.
    if (c.line.empty()) {
      // The message is evaluated only when the check fails, so the line is read only when there is
      // one.
      EXPECT_FALSE(line) << *line;
    } else {
      ASSERT_TRUE(line) << line.error();
      EXPECT_EQ(*line, c.line);
    }
  }
}

// With /s the interpreter drops the first and the last quote after /k and keeps the rest:
// ""C:\bin\top.exe"" becomes "C:\bin\top.exe". The refusals cover the program's path as well as
// its arguments, since both pass through the interpreter.
TEST(BuildKeepOpenCommandLine, WrapsTheQuotedCommandInQuotesThatSlashSTakesOff) {
  const std::string cmd = R"(C:\Windows\system32\cmd.exe)";
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string_view line;  // empty: refused
  };
  const std::array cases{
      Case{R"(C:\bin\top.exe)", {}, R"("C:\Windows\system32\cmd.exe" /s /k ""C:\bin\top.exe"")"},
      Case{R"(C:\Program Files\t\t.exe)",
           {"-n", "two words", "a&calc", "x|y"},
           R"("C:\Windows\system32\cmd.exe" /s /k ""C:\Program Files\t\t.exe" -n "two words" "a&calc" "x|y"")"},
      Case{R"(C:\bin\top.exe)", {"%USERNAME%"}, ""},
      Case{R"(C:\bin\top.exe)", {R"(say "hi")"}, ""},
      Case{R"(C:\bin\top.exe)", {"two\nlines"}, ""},
      Case{R"(C:\odd"name.exe)", {}, ""},
      Case{R"(C:\x\%USERPROFILE%.exe)", {}, ""},
      Case{R"(C:\x\!p!.exe)", {}, ""},
  };
  for (const auto& c : cases) {
    auto line = BuildKeepOpenCommandLine(cmd, c.program, c.args);
    if (c.line.empty()) {
      EXPECT_FALSE(line) << *line;
    } else {
      ASSERT_TRUE(line) << line.error();
      EXPECT_EQ(*line, c.line);
    }
  }
}

// Only the last extension of the last path component counts: neither a folder named dir.bat nor a
// name ending in .bat.exe makes a batch file.
TEST(IsBatchFile, KnowsBatAndCmdInAnyCase) {
  EXPECT_TRUE(IsBatchFile(R"(C:\b\run.bat)"));
  EXPECT_TRUE(IsBatchFile(R"(C:\b\RUN.CMD)"));
  EXPECT_TRUE(IsBatchFile("x.Bat"));
  EXPECT_FALSE(IsBatchFile(R"(C:\b\run.exe)"));
  EXPECT_FALSE(IsBatchFile(R"(C:\dir.bat\run)"));
  EXPECT_FALSE(IsBatchFile("batch"));
  EXPECT_FALSE(IsBatchFile(R"(C:\b\run.bat.exe)"));
}

TEST(FindProgram, SearchesPathWithPathextAndNeverTheCurrentFolder) {
  const std::set<std::string> files{R"(C:\bin\git.exe)", R"(D:\tools\git.bat)", R"(D:\tools\run.cmd)",
                                    R"(D:\tools\notes.txt)", R"(C:\apps\tool.com)", R"(C:\apps\tool.exe)",
                                    R"(C:\Program Files\Vendor\app.exe)", "local.exe", R"(sub\helper.exe)"};
  // Windows compares names without regard to case.
  const auto isFile = [&files](const std::string& path) {
    // A linear search, since the set's own lookup would respect case. The four-iterator form of
    // equal also compares lengths, so a path that merely begins like a file's doesn't match.
    return std::any_of(files.begin(), files.end(), [&](const std::string& f) {
      return std::equal(f.begin(), f.end(), path.begin(), path.end(),
                        [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
  };
  struct Case {
    std::string_view program;
    std::string_view path;
    std::string_view pathext;
    std::string_view found;
  };
  // Folder order comes before extension order: with D:\tools first, git.BAT wins although .EXE is
  // listed earlier. The result carries the extension as the list spells it, not as the file does.
  // An empty list falls back to one that includes .CMD, and an entry may lack its dot. A name with
  // an extension is also tried as it stands, listed or not, and one with a folder in it needs no
  // search path.
  constexpr std::array cases{
      Case{"git", R"(C:\bin;D:\tools)", ".COM;.EXE;.BAT", R"(C:\bin\git.EXE)"},
      Case{"git", R"(D:\tools;C:\bin)", ".COM;.EXE;.BAT", R"(D:\tools\git.BAT)"},
      Case{"git.bat", R"(C:\bin;D:\tools)", ".COM;.EXE", R"(D:\tools\git.bat)"},
      Case{"run", R"(D:\tools)", ".COM;.EXE;.BAT", ""},
      Case{"run", R"(D:\tools)", "", R"(D:\tools\run.CMD)"},
      Case{"tool", R"(C:\apps)", ".EXE;.COM", R"(C:\apps\tool.EXE)"},
      Case{"tool", R"(C:\apps\)", "EXE", R"(C:\apps\tool.EXE)"},
      Case{"app", R"(;;"C:\Program Files\Vendor";)", ".EXE", R"(C:\Program Files\Vendor\app.EXE)"},
      Case{"notes.txt", R"(D:\tools)", ".EXE", R"(D:\tools\notes.txt)"},
      Case{R"(C:\bin\git)", "", ".EXE", R"(C:\bin\git.EXE)"},
      Case{R"(C:\bin\git.exe)", "", ".EXE", R"(C:\bin\git.exe)"},
      Case{R"(sub\helper)", "", ".EXE", R"(sub\helper.EXE)"},
      Case{"local", "", ".EXE", ""},
      Case{"local", R"(C:\bin)", ".EXE", ""},
      Case{"missing", R"(C:\bin;D:\tools)", ".EXE", ""},
      Case{"", R"(C:\bin)", ".EXE", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindProgram(c.program, c.path, c.pathext, isFile), c.found) << c.program << " on " << c.path;
  }
}

TEST(RootLength, KnowsDrivesSharesAndDevicePaths) {
  struct Case {
    std::string_view path;
    std::size_t root;
  };
  constexpr std::array cases{
      Case{R"(C:\Users\bob)", 3},
      Case{R"(C:\)", 3},
      Case{"C:", 2},
      Case{"C:relative", 2},
      Case{R"(\Users)", 1},
      Case{R"(\\server\share\dir)", 15},
      Case{R"(\\server\share)", 14},
      Case{R"(\\?\C:\Users)", 7},
      Case{R"(\\?\UNC\server\share\dir)", 21},
      Case{R"(\\.\pipe\name)", 9},
      Case{"relative\\dir", 0},
      Case{"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RootLength(c.path), c.root) << c.path;
}

TEST(WithoutVerbatimPrefix, GivesTheUsualFormOfDrivesAndShares) {
  EXPECT_EQ(WithoutVerbatimPrefix(R"(\\?\C:\Tools\orvane.exe)"), R"(C:\Tools\orvane.exe)");
  EXPECT_EQ(WithoutVerbatimPrefix(R"(\\?\UNC\server\share\orvane.exe)"), R"(\\server\share\orvane.exe)");
  EXPECT_EQ(WithoutVerbatimPrefix(R"(\\?\Volume{1234}\orvane.exe)"), R"(\\?\Volume{1234}\orvane.exe)");
  EXPECT_EQ(WithoutVerbatimPrefix(R"(C:\Tools\orvane.exe)"), R"(C:\Tools\orvane.exe)");
}

TEST(FolderChain, ListsEveryFolderBelowTheRootTopDown) {
  struct Case {
    std::string_view path;
    std::vector<std::string> chain;
  };
  const std::array cases{
      Case{R"(C:\Users\bob\AppData\Roaming\Drelling\Orvane)",
           {R"(C:\Users)", R"(C:\Users\bob)", R"(C:\Users\bob\AppData)", R"(C:\Users\bob\AppData\Roaming)",
            R"(C:\Users\bob\AppData\Roaming\Drelling)", R"(C:\Users\bob\AppData\Roaming\Drelling\Orvane)"}},
      Case{R"(C:\a\b\)", {R"(C:\a)", R"(C:\a\b)"}},
      Case{R"(C:\a\\b)", {R"(C:\a)", R"(C:\a\\b)"}},
      Case{R"(\\server\share\a\b)", {R"(\\server\share\a)", R"(\\server\share\a\b)"}},
      Case{R"(\\?\C:\a)", {R"(\\?\C:\a)"}},
      Case{R"(C:\)", {}},
      Case{R"(rel\dir)", {"rel", R"(rel\dir)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderChain(c.path), c.chain) << c.path;
}

TEST(IsDevicePath, KnowsReservedNamesAndTheDeviceNamespace) {
  for (const std::string_view device :
       {R"(C:\Users\bob\NUL)", "nul", R"(C:\nul.txt)", R"(C:\x\con )", R"(C:\x\Com1)", R"(C:\x\LPT9.log)", "aux",
        "PRN", R"(C:\x\CONIN$)", "C:NUL", "COM\xC2\xB9", R"(\\.\PhysicalDrive0)", R"(\\.\pipe\name)",
        R"(\\?\GLOBALROOT\Device\Null)"}) {
    EXPECT_TRUE(IsDevicePath(device)) << device;
  }
  for (const std::string_view file :
       {R"(C:\Users\bob)", R"(C:\x\console)", R"(C:\x\COM10)", R"(C:\x\COM)", R"(C:\x\nullable.txt)",
        R"(C:\AUX\file.txt)", R"(\\?\C:\Users)", R"(\\?\UNC\server\share\x)", R"(\\server\share\x)", R"(C:\)",
        ""}) {
    EXPECT_FALSE(IsDevicePath(file)) << file;
  }
}

// A single letter before the colon is a drive, with either slash after it. A longer name is a
// scheme even without slashes, as in ms-settings:display, but it must start the text: a leading
// space makes the answer no.
TEST(NamesAScheme, KeepsPathsAwayFromTheShell) {
  for (const std::string_view yes :
       {"http://127.0.0.1:28100/?t=5", "HTTPS://EXAMPLE.ORG", "ftp://example.org", "ms-settings:display"}) {
    EXPECT_TRUE(NamesAScheme(yes)) << yes;
  }
  for (const std::string_view no : {R"(C:\Windows\System32\calc.exe)", "c:/windows/system32/calc.exe", "calc.exe",
                                    R"(\\server\share\x.exe)", " http://x", ""}) {
    EXPECT_FALSE(NamesAScheme(no)) << no;
  }
}

}  // namespace
}  // namespace orvane::platform::winrules
