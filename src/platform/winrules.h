#pragma once
// Windows rules that need no Windows: how a command line is written so that each argument
// arrives unchanged, where a program is found along PATH, and how backslash paths are cut.
// Built on every system so that the tests run on Linux too.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvane::platform::winrules {

// One argument as the C runtime's parser (and CommandLineToArgvW) reads it back unchanged:
// quoted when empty or when it holds a space, tab, line break or quote; backslashes doubled
// only where they come before a quote.
std::string QuoteWindowsArgument(std::string_view arg);

// The command line of a program and its arguments. The program comes first and is always
// quoted: the parser reads that first piece without escapes, so it may not hold a quote.
Result<std::string> BuildCommandLine(std::string_view program, const std::vector<std::string>& args);

// The program of a command line as Windows reads it back: up to the first space or tab outside
// quotes, without the quotes (no escapes in this first piece).
std::string ProgramOfCommandLine(std::string_view line);

// The command line for a batch file, which Windows hands to the command interpreter: that
// reads quotes, percent signs and line breaks its own way, so an argument holding one, or a
// program path holding "%" or "!", is refused rather than passed on changed (or as a command
// of its own).
Result<std::string> BuildBatchCommandLine(std::string_view program, const std::vector<std::string>& args);

// The command line that has the command interpreter `cmd` run a program and keep its window
// open afterwards (/k), for programs that talk to the user: the program and its arguments as
// BuildBatchCommandLine writes them, inside one more pair of quotes, which /s takes off again
// (without /s the interpreter would drop the program's own quotes instead).
Result<std::string> BuildKeepOpenCommandLine(std::string_view cmd, std::string_view program,
                                             const std::vector<std::string>& args);

// True for a path ending in .bat or .cmd, in any letter case.
bool IsBatchFile(std::string_view path);

// Finds a program: a name without a folder part is looked for in each folder of `path`
// (";"-separated, quotes around a folder allowed), a name with one where it says. Each place
// is tried as it is when the name has an extension, then with each extension of `pathext`
// (".COM;.EXE;.BAT;.CMD" when empty). The current folder is not searched: a file dropped
// there must not stand in for a system program. Empty when nothing fits.
std::string FindProgram(std::string_view program, std::string_view path, std::string_view pathext,
                        const std::function<bool(const std::string&)>& isFile);

// Length of the root of a Windows path: "C:\" 3, "C:" 2, "\" 1, "\\server\share\" and the
// "\\?\" forms their whole prefix, 0 for a relative path.
std::size_t RootLength(std::string_view path);

// The path without the "\\?\" prefix that a program started through one sees in its own
// module path: "\\?\C:\x" is "C:\x", "\\?\UNC\server\share" is "\\server\share".
std::string WithoutVerbatimPrefix(std::string_view path);

// Every folder from below the root down to `path` itself, in the order to create them.
std::vector<std::string> FolderChain(std::string_view path);

// True for a path that names a device rather than a file: a reserved name (CON, NUL, COM1,
// LPT1, ..., with any extension) as its last part, or the device namespace ("\\.\PhysicalDrive0",
// "\\.\pipe\x") other than a drive or a share. Opening one can act on the device.
bool IsDevicePath(std::string_view path);

// ShellExecute takes text without a scheme for a file, and a one-letter scheme for a drive, and
// would run a program either names: only an address with a scheme of two or more characters may
// go to it.
bool NamesAScheme(std::string_view address);

}  // namespace orvane::platform::winrules
