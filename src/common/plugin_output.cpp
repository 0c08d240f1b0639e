#include "common/plugin_output.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/utf8.h"
#include "base/web_address.h"
#include "common/base64.h"
#include "common/emoji.h"

namespace orvane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";

// `text` itself when it is valid UTF-8; else a copy in `repaired`, each invalid byte as U+FFFD.
std::string_view validUtf8(std::string_view text, std::string& repaired) {
  std::size_t valid = 0;
  while (valid < text.size()) {
    const std::size_t length = Utf8SequenceLength(text.substr(valid));
    if (length == 0) break;
    valid += length;
  }
  if (valid == text.size()) return text;
  repaired.assign(text.substr(0, valid));
  for (std::size_t i = valid; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text.substr(i));
    if (length == 0) {
      repaired += kReplacement;
      ++i;
    } else {
      repaired += text.substr(i, length);
      i += length;
    }
  }
  return repaired;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Where the escape sequence that starts at `start` (an ESC) ends: a control sequence (colours,
// cursor moves), an operating system command (a window title) or a two- or three-byte escape.
std::size_t escapeEnd(std::string_view text, std::size_t start) {
  std::size_t i = start + 1;
  const auto within = [&](char low, char high) { return i < text.size() && text[i] >= low && text[i] <= high; };
  if (within('[', '[')) {
    ++i;
    while (within(0x20, 0x3F)) ++i;
    if (within(0x40, 0x7E)) ++i;
    return i;
  }
  if (within(']', ']')) {
    for (++i; i < text.size(); ++i) {
      if (text[i] == '\a') return i + 1;
      if (text[i] == '\x1B' && i + 1 < text.size() && text[i + 1] == '\\') return i + 2;
    }
    return i;
  }
  while (within(0x20, 0x2F)) ++i;
  if (within(0x30, 0x7E)) ++i;
  return i;
}

// Terminal escape sequences and other control characters: nothing a menu can draw.
std::string withoutEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\x1B') {
      i = escapeEnd(text, i);
    } else {
      if ((static_cast<unsigned char>(c) >= 0x20 && c != '\x7F') || c == '\t') out += c;
      ++i;
    }
  }
  return out;
}

// The first `count` characters (code points) and an ellipsis, when there are more.
std::string cut(std::string text, std::size_t count) {
  if (const auto end = Utf8Offset(text, count); end != std::string::npos) {
    text.resize(end);
    text += kEllipsis;
  }
  return text;
}

// The parameters after the first "|", in the order written; a key given twice counts as written last.
class Params {
 public:
  explicit Params(std::string_view text);

  // Keys are matched without regard to case: the tools disagree on "templateImage".
  const std::string* find(std::string_view key) const {
    for (auto it = pairs_.rbegin(); it != pairs_.rend(); ++it) {
      if (EqualsIgnoringCase(it->first, key)) return &it->second;
    }
    return nullptr;
  }
  bool isTrue(std::string_view key) const {
    const auto* value = find(key);
    return value != nullptr && EqualsIgnoringCase(*value, "true");
  }
  bool isFalse(std::string_view key) const {
    const auto* value = find(key);
    return value != nullptr && EqualsIgnoringCase(*value, "false");
  }
  std::string text(std::string_view key) const {
    const auto* value = find(key);
    return value != nullptr ? *value : std::string();
  }
  const std::vector<std::pair<std::string_view, std::string>>& pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string_view, std::string>> pairs_;
};

// key=value, key="two words" or key='x', apart by blanks, by "|" or by both.
Params::Params(std::string_view text) {
  const auto apart = [](char c) { return isBlank(c) || c == '|'; };
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && apart(text[i])) ++i;
    if (i == text.size()) return;
    const std::size_t keyStart = i;
    while (i < text.size() && !apart(text[i]) && text[i] != '=') ++i;
    const std::string_view key = text.substr(keyStart, i - keyStart);
    if (i == text.size() || text[i] != '=') continue;  // a word without a value says nothing
    ++i;
    std::string value;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      const char quote = text[i++];
      for (; i < text.size() && text[i] != quote; ++i) {
        // As in a shell: inside double quotes a backslash keeps a quote or a backslash.
        if (quote == '"' && text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
        value += text[i];
      }
      if (i < text.size()) ++i;  // the closing quote; a missing one closes at the end of the line
    } else {
      for (; i < text.size() && !apart(text[i]); ++i) value += text[i];
    }
    pairs_.emplace_back(key, std::move(value));
  }
}

struct SplitLine {
  std::string_view text;
  Params params;
};

SplitLine split(std::string_view line) {
  const std::size_t bar = line.find('|');
  if (bar == std::string_view::npos) return {line, Params({})};
  return {line.substr(0, bar), Params(line.substr(bar + 1))};
}

std::string shownText(std::string_view text, const Params& params) {
  std::string shown = withoutEscapes(text);
  if (!params.isFalse("trim")) shown = std::string(trimmed(shown));
  if (!params.isFalse("emojize")) shown = Emojize(shown);
  if (const auto* length = params.find("length")) {
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(length->data(), length->data() + length->size(), count);
    if (error == std::errc() && end == length->data() + length->size() && count > 0)
      shown = cut(std::move(shown), count);
  }
  return shown;
}

// A base64 PNG, as "image" or "templateImage" gives it; other pictures no tray here can draw.
LineImage imageOf(const Params& params) {
  for (auto it = params.pairs().rbegin(); it != params.pairs().rend(); ++it) {
    const bool isTemplate = EqualsIgnoringCase(it->first, "templateImage");
    if (!isTemplate && !EqualsIgnoringCase(it->first, "image")) continue;
    std::string b64;
    std::copy_if(it->second.begin(), it->second.end(), std::back_inserter(b64),
                 [](char c) { return !isBlank(c) && c != '\r' && c != '\n'; });
    b64.append((4 - b64.size() % 4) % 4, '=');  // some plugins leave the padding out
    auto png = Base64Decode(b64);
    if (!png || !png->starts_with(kPngSignature)) return {};
    return LineImage{.png = std::move(*png), .isTemplate = isTemplate};
  }
  return {};
}

LineLook lookOf(const Params& params) {
  return LineLook{.color = params.text("color"),
                  .font = params.text("font"),
                  .size = params.text("size"),
                  .key = params.text("key")};
}

// An "href" that is no address as it stands is not opened at all: completed or cleaned, it
// would open what the plugin did not write, and one starting with "-" would reach the opener
// as an option.
bool refusedAddress(const Params& params) {
  const auto* href = params.find("href");
  return href != nullptr && !href->empty() && !IsAddress(*href);
}

// What a click does: a program (without a shell) before an address, else nothing.
LineAction actionOf(const Params& params) {
  std::string program = params.text("bash");
  if (program.empty()) program = params.text("shell");
  if (!program.empty()) {
    std::map<unsigned, std::string> numbered;  // param1, param2, ... in number order
    for (const auto& [key, value] : params.pairs()) {
      if (key.size() <= 5 || !EqualsIgnoringCase(key.substr(0, 5), "param")) continue;
      unsigned number = 0;
      const auto digits = key.substr(5);
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
      if (error == std::errc() && end == digits.data() + digits.size() && number > 0) numbered[number] = value;
    }
    RunCommand command;
    command.program = std::move(program);
    for (auto& [number, value] : numbered) command.args.push_back(std::move(value));
    command.inTerminal = params.isTrue("terminal");
    return command;
  }
  if (auto href = params.text("href"); !href.empty() && IsAddress(href)) return OpenUrl{std::move(href)};
  return TextLine{};
}

PlannedLine separatorLine() {
  PlannedLine line;
  line.action = SeparatorLine{};
  return line;
}

// A menu line as written, with how many submenus hold it. Lines are planned only while they are
// nested, so that a long output is never held twice.
struct FlatLine {
  int depth = 0;
  bool separator = false;
  std::string_view text;  // after the dashes of its depth
};

// A line of dashes alone: "---" at the top, "-----" (or "----") one level down, and so on.
std::optional<int> separatorDepth(std::string_view line) {
  line = trimmed(line);
  if (line.size() < 3 || line.find_first_not_of('-') != std::string_view::npos) return std::nullopt;
  return static_cast<int>(std::min<std::size_t>((line.size() - 2) / 2, kMaxSubmenuDepth));
}

FlatLine flatLine(std::string_view raw) {
  if (auto depth = separatorDepth(raw)) return FlatLine{.depth = *depth, .separator = true, .text = {}};
  int depth = 0;
  while (raw.starts_with("--")) {
    raw.remove_prefix(2);
    ++depth;
  }
  // Deeper than the trays go, lines stay at the deepest level they draw.
  return FlatLine{.depth = std::min(depth, kMaxSubmenuDepth), .separator = false, .text = raw};
}

// The line, or nothing for one that is left out of the menu; `refusedLink` tells whether its
// "href" was refused.
std::optional<PlannedLine> plannedLine(std::string_view raw, bool& refusedLink) {
  const auto [text, params] = split(raw);
  if (params.isFalse("dropdown") || params.isTrue("alternate")) return std::nullopt;
  PlannedLine line;
  line.title = shownText(text, params);
  line.action = actionOf(params);
  line.disabled = params.isTrue("disabled");
  line.checked = params.isTrue("checked");
  line.refreshAfter = params.isTrue("refresh");
  refusedLink = refusedAddress(params);
  line.image = imageOf(params);
  line.look = lookOf(params);
  return line;
}

// Plans the lines from `next` on that are deeper than `depth` into `out`, a line followed by
// deeper ones becoming the submenu that holds them; returns where the next shallower line starts.
std::size_t nest(const std::vector<FlatLine>& flat, std::size_t next, int depth, std::vector<PlannedLine>& out) {
  while (next < flat.size() && flat[next].depth > depth) {
    const FlatLine& flatOne = flat[next++];
    if (flatOne.separator) {
      out.push_back(separatorLine());
      continue;
    }
    bool refusedLink = false;
    auto line = plannedLine(flatOne.text, refusedLink);
    if (!line) {
      // What a left-out line holds goes with it.
      while (next < flat.size() && flat[next].depth > flatOne.depth) ++next;
      continue;
    }
    if (next < flat.size() && flat[next].depth > flatOne.depth) {
      SubmenuLine submenu;
      next = nest(flat, next, flatOne.depth, submenu.lines);
      // When all of them are left out, the line stays what it said it was.
      if (!submenu.lines.empty()) line->action = std::move(submenu);
    }
    // Greyed, so that a link that will not open does not look like one; a refresh still clicks.
    if (refusedLink && std::holds_alternative<TextLine>(line->action) && !line->refreshAfter) line->disabled = true;
    out.push_back(std::move(*line));
  }
  return next;
}

}  // namespace

PluginMenu ReadPluginOutput(std::string_view output) {
  std::string repaired;
  output = validUtf8(output, repaired);

  PluginMenu menu;
  std::vector<FlatLine> flat;
  bool inMenu = false;
  for (std::size_t start = 0; start < output.size();) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view raw = output.substr(start, end - start);
    start = end + 1;
    if (raw.ends_with('\r')) raw.remove_suffix(1);  // Windows programs end lines so
    if (trimmed(raw).empty()) continue;
    if (!inMenu && trimmed(raw) == "---") {
      inMenu = true;
    } else if (inMenu) {
      if (flat.size() < kMaxPluginLines) flat.push_back(flatLine(raw));
    } else if (menu.titles.size() < kMaxPluginLines) {
      const auto [text, params] = split(raw);
      menu.titles.push_back({.text = shownText(text, params), .image = imageOf(params), .look = lookOf(params)});
    }
  }
  nest(flat, 0, -1, menu.lines);
  if (!menu.lines.empty()) menu.lines.push_back(separatorLine());
  menu.lines.push_back(RefreshLine());
  return menu;
}

PlannedLine RefreshLine() {
  PlannedLine line;
  line.title = "Refresh";
  line.action = TextLine{};
  line.refreshAfter = true;
  return line;
}

}  // namespace orvane
