#pragma once
// The command line that runs a plugin file. Linux runs the file itself (its mode says it may
// run, its "#!" line says how); Windows picks the program by the file's ending or its "#!" line.

#include <functional>
#include <string>
#include <string_view>

#include "base/command_line.h"
#include "base/result.h"

namespace orvane::plugin {

enum class System { Linux, Windows };

// The full path of a program found along PATH, empty when there is none.
using FindProgram = std::function<std::string(std::string_view name)>;

// `firstLine` is the file's first line (read only for Windows). On Windows: .exe, .cmd and .bat
// as they are (the launcher runs batch files through the command interpreter itself),
// .ps1 through PowerShell, else the "#!" line's interpreter by its base name (the word after
// "env"), found along PATH, "python" standing in for a missing "python3". Fails when nothing
// on Windows can run the file.
Result<ProgramAndArguments> CommandFor(System system, const std::string& path, std::string_view firstLine,
                                       const FindProgram& find);

// A program that talks to the user, started in a terminal window. Windows: cmd /k. Linux:
// `terminal`, the path of the terminal's own file (what $TERMINAL or x-terminal-emulator leads
// to), told the command the way that terminal runs it without a shell reading it: xterm, uxterm,
// gnome-terminal and xfce4-terminal get the words apart, lxterminal one line quoted for a shell.
// Any other terminal may hand its words to a shell, so it gets them only when each is plain
// (letters, digits and "_-./,:@%+="), and the command fails otherwise, as it does for a word
// holding a NUL, which no program is given whole.
Result<ProgramAndArguments> InTerminal(System system, const ProgramAndArguments& command, std::string_view terminal);

}  // namespace orvane::plugin
