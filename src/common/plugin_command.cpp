#include "common/plugin_command.h"

#include <algorithm>
#include <vector>

#include "base/ascii.h"

namespace orvane::plugin {

namespace {

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    auto end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return out;
}

std::string baseName(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  // The size check keeps a bare ".exe" whole; "C:\tools\node.EXE" gives "node".
  if (path.size() > 4 && EqualsIgnoringCase(path.substr(path.size() - 4), ".exe")) path.remove_suffix(4);
  return std::string(path);
}

bool endsWith(std::string_view path, std::string_view ending) {
  return path.size() >= ending.size() && EqualsIgnoringCase(path.substr(path.size() - ending.size()), ending);
}

// In single quotes, which a POSIX shell takes as they are up to the next quote.
std::string shellQuoted(std::string_view word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A word that every shell and every splitter of a command line reads back as itself: nothing
// quotes, expands or splits it ("=" and "%" only expand at a word's start, in zsh and old fish).
bool plainWord(const std::string& word) {
  if (word.empty() || word.front() == '=' || word.front() == '%') return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || std::string_view("_-./,:@%+=").find(c) != std::string_view::npos;
  });
}

}  // namespace

Result<ProgramAndArguments> CommandFor(System system, const std::string& path, std::string_view firstLine,
                                       const FindProgram& find) {
  // Returns before firstLine or find is used, so on Linux both may be empty.
  if (system == System::Linux) return ProgramAndArguments{path, {}};
  if (endsWith(path, ".exe") || endsWith(path, ".cmd") || endsWith(path, ".bat")) {
    return ProgramAndArguments{path, {}};
  }
  if (endsWith(path, ".ps1")) {
    return ProgramAndArguments{"powershell", {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", path}};
  }
  // words splits only at blanks and tabs, so a carriage return left here would stay on the last
  // word and become part of the name looked up.
  if (firstLine.ends_with('\r')) firstLine.remove_suffix(1);
  if (!firstLine.starts_with("#!")) return Error{"no program runs this file: no known ending and no #! line"};
  auto line = words(firstLine.substr(2));
  std::size_t at = 0;
  // "#!/usr/bin/env python3", and "env -S node --flag": the program is the word after env's options.
  if (at < line.size() && baseName(line[at]) == "env") {
    ++at;
    while (at < line.size() && line[at].starts_with('-')) ++at;
  }
  if (at >= line.size()) return Error{"the #! line names no program"};
  const std::string name = baseName(line[at]);
  std::string program = find(name);
  if (program.empty() && name == "python3") program = find("python");
  if (program.empty()) return Error{name + " is not on PATH"};
  // The interpreter's own options go ahead of the file: "#!/usr/bin/env -S node --flag" stops at
  // node and gives --flag, then path.
  std::vector<std::string> args(line.begin() + static_cast<std::ptrdiff_t>(at) + 1, line.end());
  args.push_back(path);
  return ProgramAndArguments{std::move(program), std::move(args)};
}

Result<ProgramAndArguments> InTerminal(System system, const ProgramAndArguments& command, std::string_view terminal) {
  std::vector<std::string> words{command.first};
  words.insert(words.end(), command.second.begin(), command.second.end());
  if (system == System::Windows) {
    words.insert(words.begin(), "/k");
    return ProgramAndArguments{"cmd", std::move(words)};
  }
  if (std::any_of(words.begin(), words.end(), [](const auto& word) { return word.find('\0') != std::string::npos; })) {
    return Error{"a word of the command holds a NUL"};
  }
  std::vector<std::string> args;
  const std::string name = baseName(terminal);
  if (name == "xterm" || name == "uxterm") {
    // xterm runs a lone word after -e through the shell when it cannot start it as a program.
    args = {"-e", "/usr/bin/env", "--"};
  } else if (name == "gnome-terminal") {
    args = {"--"};
  } else if (name == "xfce4-terminal") {
    args = {"-x"};
  } else if (name == "lxterminal") {
    std::string line;
    for (const auto& word : words) line += (line.empty() ? "" : " ") + shellQuoted(word);
    return ProgramAndArguments{std::string(terminal), {"-e", std::move(line)}};
  } else if (!std::all_of(words.begin(), words.end(), plainWord)) {
    return Error{name + " may hand the command to a shell, and a word of it is not plain"};
  } else {
    args = {"-e"};
  }
  args.insert(args.end(), words.begin(), words.end());
  return ProgramAndArguments{std::string(terminal), std::move(args)};
}

}  // namespace orvane::plugin
