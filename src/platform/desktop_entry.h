#pragma once
// The autostart entry that desktops on Linux read at log-in: how it is written, and which
// program an entry starts. Pure text rules, so that the tests can check odd paths too.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform::desktop_entry {

// A whole desktop entry that starts `program` (an absolute path) with no arguments, and that
// desktops skip while that file is missing (TryExec).
std::string AutostartEntry(std::string_view program);

// The program an entry starts at log-in: the first piece of its Exec, unescaped. None when the
// entry has no Exec in its "[Desktop Entry]" group, or is turned off (Hidden=true, or
// X-GNOME-Autostart-enabled=false).
std::optional<std::string> StartedProgram(std::string_view entry);

}  // namespace orvane::platform::desktop_entry
