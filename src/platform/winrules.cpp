#include "platform/winrules.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/web_address.h"

namespace orvane::platform::winrules {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Keeps empty parts: "a;;b" gives "a", "" and "b", and an empty text gives one empty part. The
// callers skip those. The parts are views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(by);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The extension of the last path component, with its dot; empty when there is none.
std::string_view extensionOf(std::string_view path) {
  const std::size_t name = path.find_last_of("\\/:");
  const std::size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a folder: "C:\a.b\tool" has no extension.
  if (dot == std::string_view::npos || (name != std::string_view::npos && dot < name)) return {};
  return path.substr(dot);
}

// The end of the next component that starts at `from`, counting its separator.
std::size_t skipComponent(std::string_view path, std::size_t from) {
  const std::size_t end = path.find_first_of("\\/", from);
  return end == std::string_view::npos ? path.size() : end + 1;
}

// Quotes the program even without spaces. A quote inside it could not be escaped, since the first
// piece of a command line is read without escapes.
Result<std::string> programPart(std::string_view program) {
  if (program.find('"') != std::string_view::npos) return Error{"a program path cannot hold a quote"};
  return "\"" + std::string(program) + "\"";
}

}  // namespace

std::string QuoteWindowsArgument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  // Backslashes are held back until the character after them is known. An argument of a, one
  // backslash, a quote and b is written with three backslashes before the quote: two for the
  // backslash and one for the quote.
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there each one is doubled, and the quote escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows: the backslashes before it must not escape it.
  out.append(backslashes * 2, '\\');
  // An argument that ends in one backslash and needs quotes, such as "C:\my dir\", has two by now,
  // so this quote still closes it.
  out += '"';
  return out;
}

Result<std::string> BuildCommandLine(std::string_view program, const std::vector<std::string>& args) {
  auto line = programPart(program);
  if (!line) return line;
  for (const auto& arg : args) {
    // The system reads a command line up to its first NUL, so the rest of this argument and those
    // after it would be lost.
    if (arg.find('\0') != std::string::npos) return Error{"an argument cannot hold a NUL character"};
    *line += ' ';
    *line += QuoteWindowsArgument(arg);
  }
  return line;
}

std::string ProgramOfCommandLine(std::string_view line) {
  std::string program;
  bool quoted = false;
  for (const char c : line) {
    // Inside quotes a space belongs to the program: "C:\my dir\x.exe" followed by an argument
    // gives the whole path up to the closing quote.
    if (!quoted && (c == ' ' || c == '\t')) break;
    if (c == '"') {
      quoted = !quoted;
    } else {
      program += c;
    }
  }
  return program;
}

Result<std::string> BuildBatchCommandLine(std::string_view program, const std::vector<std::string>& args) {
  // The interpreter expands these in the program's path as well, quotes or not.
  if (program.find_first_of("%!") != std::string_view::npos) {
    return Error{"the command interpreter cannot be given the program " + std::string(program) + " unchanged"};
  }
  auto line = programPart(program);
  if (!line) return line;
  for (const auto& arg : args) {
    if (arg.find_first_of(std::string_view("\"%!\r\n\0", 6)) != std::string::npos) {
      return Error{"a batch file cannot receive the argument " + arg + " unchanged"};
    }
    *line += ' ';
    // Inside quotes the interpreter takes & | < > ( ) ^ and the separators literally.
    const bool quote = arg.empty() || arg.find_first_of(" \t,;=&|<>()^") != std::string::npos;
    *line += quote ? "\"" + arg + "\"" : arg;
  }
  return line;
}

Result<std::string> BuildKeepOpenCommandLine(std::string_view cmd, std::string_view program,
                                             const std::vector<std::string>& args) {
  auto line = programPart(cmd);
  if (!line) return line;
  auto command = BuildBatchCommandLine(program, args);
  if (!command) return command;
  // For a program "C:\a b\t.exe" with the argument x, the part after /k is ""C:\a b\t.exe" x".
  // Once /s has removed the outer pair, the program's own quotes are left.
  return *line + " /s /k \"" + *command + "\"";
}

bool IsBatchFile(std::string_view path) {
  const std::string_view ext = extensionOf(path);
  return EqualsIgnoringCase(ext, ".bat") || EqualsIgnoringCase(ext, ".cmd");
}

std::string FindProgram(std::string_view program, std::string_view path, std::string_view pathext,
                        const std::function<bool(const std::string&)>& isFile) {
  if (program.empty()) return {};
  std::vector<std::string> extensions;
  for (auto ext : split(pathext.empty() ? std::string_view(".COM;.EXE;.BAT;.CMD") : pathext, ';')) {
    if (ext.empty()) continue;
    // An entry without its dot gets one, so "EXE" works like ".EXE".
    extensions.push_back(ext.front() == '.' ? std::string(ext) : "." + std::string(ext));
  }
  const bool hasExtension = !extensionOf(program).empty();
  const auto tryAt = [&](const std::string& base) -> std::string {
    // "tool" is not tried bare, only as "tool.COM" and so on. "tool.exe" is tried as it is and
    // then, if that is no file, as "tool.exe.COM" and the rest.
    if (hasExtension && isFile(base)) return base;
    for (const auto& ext : extensions) {
      if (isFile(base + ext)) return base + ext;
    }
    return {};
  };

  if (program.find_first_of("\\/:") != std::string_view::npos) return tryAt(std::string(program));
  for (auto folder : split(path, ';')) {
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') folder = folder.substr(1, folder.size() - 2);
    // Skips the gap in "a;;b" and a pair of quotes with nothing inside. It also keeps base.back()
    // below from being called on an empty string.
    if (folder.empty()) continue;
    std::string base(folder);
    if (!isSeparator(base.back())) base += '\\';
    if (auto found = tryAt(base + std::string(program)); !found.empty()) return found;
  }
  return {};
}

std::size_t RootLength(std::string_view path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    // "\\?\" and "\\.\" name a device or a drive; "\\?\UNC\" a share, as "\\" alone does.
    if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && isSeparator(path[3])) {
      const std::string_view rest = path.substr(4);
      if (rest.size() >= 4 && EqualsIgnoringCase(rest.substr(0, 3), "UNC") && isSeparator(rest[3])) {
        // The server name starts at 8, after the prefix and "UNC\". For "\\?\UNC\server\share\x"
        // the first skip gives 15 and the second 21.
        return skipComponent(path, skipComponent(path, 8));
      }
      // "\\?\C:\x" gives 4 + 3 = 7, and "\\?\C:" without a separator gives 6.
      if (rest.size() >= 2 && rest[1] == ':') return 4 + (rest.size() >= 3 && isSeparator(rest[2]) ? 3 : 2);
      return skipComponent(path, 4);
    }
    // "\\server\share\x" gives 9 after the server and 15 after the share. With the share missing,
    // both skips stop at the end of the path.
    return skipComponent(path, skipComponent(path, 2));
  }
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
  if (!path.empty() && isSeparator(path[0])) return 1;
  return 0;
}

std::string WithoutVerbatimPrefix(std::string_view path) {
  if (!path.starts_with("\\\\?\\")) return std::string(path);
  const std::string_view rest = path.substr(4);
  // The separator is required: without the prefix, "C:x" would mean a path relative to the current
  // folder of that drive.
  if (rest.size() >= 3 && rest[1] == ':' && isSeparator(rest[2])) return std::string(rest);
  if (rest.size() >= 4 && EqualsIgnoringCase(rest.substr(0, 3), "UNC") && isSeparator(rest[3])) {
    return "\\\\" + std::string(rest.substr(4));
  }
  return std::string(path);  // a volume name or a device: nothing shorter names it
}

std::vector<std::string> FolderChain(std::string_view path) {
  while (path.size() > RootLength(path) && isSeparator(path.back())) path.remove_suffix(1);
  std::vector<std::string> chain;
  // Trailing separators are gone by now, so "C:\a\b\" gives "C:\a" and then "C:\a\b", and the last
  // folder appears once.
  const std::size_t root = RootLength(path);
  for (std::size_t at = root; at < path.size();) {
    const std::size_t end = path.find_first_of("\\/", at);
    if (end == std::string_view::npos) break;
    if (end > at) chain.emplace_back(path.substr(0, end));  // "a\\b" has an empty level
    at = end + 1;
  }
  // A path that is nothing but a root, such as "C:\", gives an empty chain: there is no folder to
  // create.
  if (path.size() > root) chain.emplace_back(path);
  return chain;
}

bool IsDevicePath(std::string_view path) {
  if (path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) && (path[2] == '?' || path[2] == '.') &&
      isSeparator(path[3])) {
    const std::string_view rest = path.substr(4);
    const bool drive = rest.size() >= 2 && rest[1] == ':';
    const bool share = rest.size() >= 4 && EqualsIgnoringCase(rest.substr(0, 3), "UNC") && isSeparator(rest[3]);
    if (!drive && !share) return true;
  }
  const std::size_t slash = path.find_last_of("\\/:");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Cut at the first dot, not the last: "nul.tar.gz" is still NUL. Spaces before the dot go too,
  // so "CON .txt" is CON.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  for (const std::string_view reserved : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (EqualsIgnoringCase(name, reserved)) return true;
  }
  if (name.size() < 4) return false;
  const std::string_view port = name.substr(0, 3);
  if (!EqualsIgnoringCase(port, "COM") && !EqualsIgnoringCase(port, "LPT")) return false;
  // "COM1.txt" leaves "1" here and is a device. "COM10" leaves "10", which matches none of the
  // forms below, and is an ordinary name.
  const std::string_view number = name.substr(3);
  // A digit, or a superscript one, two or three (U+00B9, U+00B2, U+00B3).
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

bool NamesAScheme(std::string_view address) { return SchemeOf(address).size() >= 2; }

}  // namespace orvane::platform::winrules
