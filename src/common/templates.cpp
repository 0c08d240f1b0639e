/*
 * Fills {{path}} placeholders in texts and commands with values looked up in a JSON document.
 * createString and createCommand both rely on walk, which hands over the template's own text and
 * the paths in order; Resolve then follows a path through the document one segment at a time and
 * appends the value it ends on. The first failure stops the walk, and the caller gets the error
 * instead of what was gathered until then.
 */
#include "common/templates.h"

#include <cstdint>
#include <limits>

#include "common/number_text.h"
#include "common/random.h"

namespace orvane {
namespace {

using nlohmann::json;

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";
constexpr std::string_view kIndexOpen = "[[";
constexpr std::string_view kIndexClose = "]]";
constexpr std::string_view kRandom = "random";
// Both markers are negative so that the bounds check in Resolve rejects them: an array reached
// without an index reports "index -1 out of range", and [[random]] on an empty array reports -2.
constexpr std::int64_t kNoIndex = -1;
constexpr std::int64_t kRandomIndex = -2;

// Shows the text as a quoted literal, so that odd characters in an index stay readable.
std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would compare as below 0x20. Unsigned, they pass
    // unchanged and UTF-8 stays whole, while a control byte such as 0x1b becomes \x1b.
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// A signed 64-bit decimal: optional sign, then digits only.
bool ReadIndex(std::string_view text, std::int64_t& index, std::string& error) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) {
    error = "parsing " + Quote(text) + ": invalid syntax";
    return false;
  }
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') {
      error = "parsing " + Quote(text) + ": invalid syntax";
      return false;
    }
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since the product would wrap silently: after 1844674407370955161
    // a digit 5 still fits, a 6 does not. The loop goes on after an overflow, so a later non-digit
    // is still reported as invalid syntax.
    if (overflow || magnitude > (kMax - digit) / 10) {
      overflow = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  // The negative side reaches one further: -9223372036854775808 is accepted, +9223372036854775808
  // is out of range.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (overflow || magnitude > limit) {
    error = "parsing " + Quote(text) + ": value out of range";
    return false;
  }
  // Two's complement wrap is defined in C++20 and gives the minimum for 2^63.
  index = static_cast<std::int64_t>(negative ? ~magnitude + 1 : magnitude);
  return true;
}

// Appends the text of the value at the path, or sets the error. Iterates level by level
// over slices of the path, so nothing is allocated until there is something to print.
bool Resolve(const json& root, std::string_view path, std::string& out, std::string& error) {
  // The output is touched only just before a successful return, so a failed lookup leaves it as it
  // was.
  const json* value = &root;
  bool first = true;
  for (;;) {
    // Below the first level empty pieces do not count, so "a..b" and "a." act as "a.b" and "a".
    if (!first) {
      std::size_t start = path.find_first_not_of('.');
      path = start == std::string_view::npos ? std::string_view() : path.substr(start);
    }
    first = false;

    std::size_t dot = path.find('.');
    std::string_view segment = path.substr(0, dot);
    std::string_view rest = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);

    std::string_view key = segment;
    std::int64_t index = kNoIndex;
    bool random = false;
    std::size_t open = segment.find(kIndexOpen);
    // Without both brackets the whole segment is the key. The index is parsed before the value's
    // type is looked at, so a malformed one fails even on an object.
    if (open != std::string_view::npos && segment.find(kIndexClose) != std::string_view::npos) {
      key = segment.substr(0, open);
      std::string_view text = segment.substr(open + kIndexOpen.size());
      text = text.substr(0, text.find(kIndexOpen));
      text = text.substr(0, text.find(kIndexClose));
      if (text == kRandom) {
        random = true;
        index = kRandomIndex;
      } else if (!ReadIndex(text, index, error)) {
        return false;
      }
    }

    // An object uses only the key and an array only the index, so an element of a member takes two
    // segments, as in "list.[[0]]".
    switch (value->type()) {
      // Only a null root gets here, because null members and elements are refused below before the
      // walk descends into them.
      case json::value_t::null:
        out += "<nil>";
        return true;
      case json::value_t::object: {
        if (key.empty()) {
          error = "expected key for object, got object";
          return false;
        }
        const auto& members = value->get_ref<const json::object_t&>();
        auto it = members.find(key);
        if (it == members.end() || it->second.is_null()) {
          error = "key " + std::string(key) + " not found";
          return false;
        }
        value = &it->second;
        path = rest;
        continue;
      }
      case json::value_t::array: {
        const auto& elements = value->get_ref<const json::array_t&>();
        // The empty check keeps RandomBelow within its precondition and leaves the marker in place
        // for the error below.
        if (random && !elements.empty()) {
          index = static_cast<std::int64_t>(RandomBelow(elements.size()));
        }
        if (index < 0 || static_cast<std::uint64_t>(index) >= elements.size()) {
          error = "index " + std::to_string(index) + " out of range";
          return false;
        }
        const json& element = elements[static_cast<std::size_t>(index)];
        if (element.is_null()) {
          error = "index " + std::to_string(index) + " has no value";
          return false;
        }
        value = &element;
        path = rest;
        continue;
      }
      // A scalar ends the walk whatever path is left: "name.first" gives the whole string when
      // "name" holds one.
      case json::value_t::string:
        out += value->get_ref<const std::string&>();
        return true;
      case json::value_t::boolean:
        out += value->get<bool>() ? "true" : "false";
        return true;
      case json::value_t::number_integer:
      case json::value_t::number_unsigned:
      case json::value_t::number_float:
        // Integers pass through double too, so beyond 2^53 they can be rounded: 9007199254740993
        // arrives as 9007199254740992.
        out += NumberText(value->get<double>());
        return true;
      default:
        // Binary and discarded values never come out of a parsed document.
        error = "unsupported value";
        return false;
    }
  }
}

}  // namespace

namespace {

// Walks a template: `literal` gets each stretch of its own text, `fill` the path between the braces
// of each placeholder, and returns false with `error` set to stop. A placeholder that never closes
// fails with "expected }}".
template <class Literal, class Fill>
Result<void> walk(std::string_view tmpl, Literal literal, Fill fill) {
  std::string error;
  std::string_view rest = tmpl;
  for (;;) {
    std::size_t open = rest.find(kOpen);
    if (open == std::string_view::npos) {
      literal(rest);
      return {};
    }
    literal(rest.substr(0, open));
    std::string_view after = rest.substr(open + kOpen.size());
    // The first "}}" closes the placeholder and the scan resumes right after it, so "{{a}}}"
    // leaves one "}" as literal text. Filled-in values are not scanned, so braces inside them stay
    // plain text.
    std::size_t close = after.find(kClose);
    if (close == std::string_view::npos) return Error{"expected }}"};
    if (!fill(after.substr(0, close), error)) return Error{std::move(error)};
    rest = after.substr(close + kClose.size());
  }
}

template <class Fill>
Result<std::string> expand(std::string_view tmpl, Fill fill) {
  std::string out;
  out.reserve(tmpl.size());
  auto walked = walk(
      tmpl, [&out](std::string_view text) { out += text; },
      [&out, &fill](std::string_view path, std::string& error) { return fill(path, out, error); });
  if (!walked) return Error{walked.error()};
  return out;
}

}  // namespace

Result<std::string> createString(std::string_view tmpl, const nlohmann::json& document) {
  return expand(tmpl, [&document](std::string_view path, std::string& out, std::string& error) {
    return Resolve(document, path, out, error);
  });
}

Result<ProgramAndArguments> createCommand(std::string_view tmpl, const nlohmann::json& document) {
  // Starts with one empty piece, so that a template opening with a placeholder has a piece for its
  // value to go into.
  std::vector<std::string> pieces(1);
  auto walked = walk(
      tmpl, [&pieces](std::string_view text) { CutAtSpaces(text, pieces); },
      [&](std::string_view path, std::string& error) { return Resolve(document, path, pieces.back(), error); });
  if (!walked) return Error{walked.error()};
  return FromPieces(std::move(pieces));
}

Result<std::string> getValue(const nlohmann::json& value, std::string_view path) {
  std::string out;
  std::string error;
  if (!Resolve(value, path, out, error)) return Error{std::move(error)};
  return out;
}

std::string ParseEmpty(std::string_view tmpl) {
  auto shown = expand(tmpl, [](std::string_view, std::string& out, std::string&) {
    out += '?';
    return true;
  });
  // The fill above cannot fail, which leaves an unclosed placeholder as the only error. "CPU
  // {{a.b}}%" gives "CPU ?%".
  return shown ? std::move(*shown) : std::string();
}

// Also true for an empty text; a tab or line break counts as content.
bool IsEmptyString(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace orvane
