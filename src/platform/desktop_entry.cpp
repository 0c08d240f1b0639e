/*
 * Writes the text of an autostart entry and reads back which program such a text starts. Writing
 * applies two layers in order: quoting for the command line, then the escapes of string values.
 * Reading finds the Exec line in the main group and undoes the layers in reverse, so a change to
 * one direction needs its counterpart in the other. The functions work on text alone and share no
 * state.
 */
#include "platform/desktop_entry.h"

namespace orvane::platform::desktop_entry {

namespace {

// Characters that an Exec argument may hold only inside quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// Inside quotes these four are escaped with a backslash.
bool escapedInQuotes(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

// The escapes of every string value, which readers undo first.
std::string stringValue(std::string_view text) {
  std::string value;
  for (const char c : text) {
    switch (c) {
      case '\\': value += "\\\\"; break;
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      default: value += c;
    }
  }
  return value;
}

// Quoting must come before stringValue, which then doubles the backslashes that quoting added:
// /opt/a $b becomes "/opt/a \$b" and is written as "/opt/a \\$b".
std::string execValue(std::string_view program) {
  std::string arg;
  const bool quote = program.find_first_of(kReserved) != std::string_view::npos;
  if (quote) arg += '"';
  for (const char c : program) {
    if (quote && escapedInQuotes(c)) arg += '\\';
    arg += c;
    if (c == '%') arg += '%';  // a lone % starts a field code
  }
  if (quote) arg += '"';
  return stringValue(arg);
}

std::string unescapeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and stays as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (const char next = value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps its backslash, so that a \$ written with one backslash still
      // reaches firstArgument intact.
      default: out += '\\'; out += next;
    }
  }
  return out;
}

// The first argument of an unescaped Exec value; none when it is empty.
std::optional<std::string> firstArgument(std::string_view exec) {
  const std::size_t start = exec.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  exec.remove_prefix(start);
  std::string arg;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    // Quotes only switch the mode and are dropped, so /opt/"my app"/run gives /opt/my app/run; an
    // unclosed quote runs to the end.
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted && c == '\\' && i + 1 < exec.size() && escapedInQuotes(exec[i + 1])) {
      arg += exec[++i];
    } else if (!quoted && (c == ' ' || c == '\t')) {
      break;
    } else {
      arg += c;
      // Undoes the doubling from execValue: %% gives one %, while a single % stays.
      if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') ++i;
    }
  }
  if (arg.empty()) return std::nullopt;
  return arg;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string AutostartEntry(std::string_view program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvane\n"
         // Desktops skip the entry once the program is gone, as after the package's removal.
         "TryExec=" +
         stringValue(program) +
         "\n"
         "Exec=" +
         execValue(program) +
         "\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> StartedProgram(std::string_view entry) {
  bool inMainGroup = false;
  std::optional<std::string> exec;
  bool turnedOff = false;
  while (!entry.empty()) {
    const std::size_t end = entry.find('\n');
    std::string_view line = entry.substr(0, end);
    // Without the npos case, end + 1 would wrap to 0 and the loop would never finish on a last
    // line without a newline.
    entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      // Any other group header switches this off again, so an Exec in a later group is not taken.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inMainGroup || line.starts_with('#') || equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    if (key == "Exec") {
      exec = unescapeValue(value);
    } else if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      turnedOff = true;
    }
  }
  // Decided only after the whole text, since a key that turns the entry off may stand before or
  // after Exec.
  if (!exec || turnedOff) return std::nullopt;
  return firstArgument(*exec);
}

}  // namespace orvane::platform::desktop_entry
