#include "common/json_record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/ascii.h"
#include "base/utf8.h"

namespace orvane {

namespace detail {

namespace {

std::string_view typeName(const nlohmann::json& j) {
  using V = nlohmann::json::value_t;
  switch (j.type()) {
    case V::number_float: return "a fraction";
    case V::number_integer:
    case V::number_unsigned: return "an integer";
    default: return j.type_name();
  }
}

}  // namespace

void failType(const nlohmann::json& found, std::string_view expected) {
  throw ReadFailure{"", "expected " + std::string(expected) + ", found " + std::string(typeName(found))};
}

std::int64_t wholePart(const nlohmann::json& number) {
  using V = nlohmann::json::value_t;
  if (number.type() == V::number_integer) return number.get<std::int64_t>();
  if (number.type() == V::number_unsigned) {
    const auto value = number.get<std::uint64_t>();
    return value > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(value);
  }
  if (number.type() != V::number_float) failType(number, "a number");
  // Beyond about 9.2e18 the conversion would be undefined.
  const double whole = std::trunc(number.get<double>());
  return whole >= 9.2e18 ? INT64_MAX : whole <= -9.2e18 ? INT64_MIN : static_cast<std::int64_t>(whole);
}

const nlohmann::json* findMember(const nlohmann::json& object, std::string_view name) {
  const auto exact = object.find(name);
  if (exact != object.end()) return &*exact;
  for (const auto& [key, value] : object.items()) {
    if (EqualsIgnoringCase(key, name)) return &value;
  }
  return nullptr;
}

void prependPath(ReadFailure& failure, std::string_view segment) {
  if (failure.where.empty()) {
    failure.where = segment;
  } else if (failure.where.front() == '[') {
    failure.where = std::string(segment) + failure.where;
  } else {
    failure.where = std::string(segment) + "." + failure.where;
  }
}

}  // namespace detail

namespace {

// A reader for well-formed JSON that takes plain runs of a string whole, where nlohmann's takes
// every byte on its own: most of a settings file is base64 icon data, which it read at about
// 115 MB/s. It gives up on anything it is not sure to read as nlohmann's reader does (an error,
// a fraction's rounding, a number out of range, nesting beyond the limit), and that reader then
// has the last word, with its message.
class FastReader {
 public:
  explicit FastReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {
    if (text.starts_with("\xEF\xBB\xBF")) p_ += 3;  // a byte-order mark, which nlohmann skips too
  }

  bool document(nlohmann::json& out) {
    if (!value(out, 0)) return false;
    skipSpace();
    return p_ == end_;
  }

 private:
  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // `depth`: how many arrays and objects hold the value.
  bool value(nlohmann::json& out, int depth) {
    skipSpace();
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return depth < kMaxJsonDepth && object(out, depth);
      case '[': return depth < kMaxJsonDepth && array(out, depth);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't': out = true; return literal("true");
      case 'f': out = false; return literal("false");
      case 'n': out = nullptr; return literal("null");
      default: return number(out);
    }
  }

  bool object(nlohmann::json& out, int depth) {
    ++p_;
    out = nlohmann::json::object();
    skipSpace();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      skipSpace();
      std::string name;
      if (p_ == end_ || *p_ != '"' || !string(name)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      // The last of duplicate members counts, as in nlohmann's reader.
      if (!value(out[name], depth + 1)) return false;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_++ != ',') return false;
    }
  }

  bool array(nlohmann::json& out, int depth) {
    ++p_;
    out = nlohmann::json::array();
    skipSpace();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      if (!value(out.emplace_back(), depth + 1)) return false;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      if (*p_++ != ',') return false;
    }
  }

  // True when none of eight bytes is a quote, a backslash, a control or beyond ASCII.
  static bool plainWord(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
    const auto someZero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
    return (w & kHigh) == 0 && ((w - kOnes * 0x20) & ~w & kHigh) == 0 && !someZero(w ^ (kOnes * '"')) &&
           !someZero(w ^ (kOnes * '\\'));
  }

  bool hex4(std::uint32_t& code) {
    if (end_ - p_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = *p_++;
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      code = code * 16 + static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  bool escape(std::string& out) {
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    std::uint32_t code = 0;
    if (!hex4(code) || (code >= 0xDC00 && code <= 0xDFFF)) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      std::uint32_t low = 0;
      if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
  }

  bool string(std::string& out) {
    ++p_;
    const char* start = p_;  // first byte not yet copied
    for (;;) {
      std::uint64_t word;
      while (end_ - p_ >= 8 && (std::memcpy(&word, p_, sizeof word), plainWord(word))) p_ += 8;
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(start, p_);
        ++p_;
        return true;
      }
      if (c == '\\') {
        out.append(start, p_);
        ++p_;
        if (!escape(out)) return false;
        start = p_;
      } else if (c < 0x20) {
        return false;
      } else if (c >= 0x80) {
        const std::size_t len = Utf8SequenceLength(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
        if (len == 0) return false;
        p_ += len;
      } else {
        ++p_;
      }
    }
  }

  // Integers as nlohmann's reader keeps them: unsigned from zero up, signed below. A fraction or
  // an exponent goes to that reader itself, so that it is rounded as it always was.
  bool number(nlohmann::json& out) {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    const bool fraction = p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E');
    if (fraction) {
      if (*p_ == '.') {
        ++p_;
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      }
      if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      }
      try {
        out = nlohmann::json::parse(std::string_view(start, static_cast<std::size_t>(p_ - start)));
      } catch (const nlohmann::json::exception&) {
        return false;
      }
      return true;
    }
    if (*start == '-') {
      std::int64_t value = 0;
      if (std::from_chars(start, p_, value).ec != std::errc{}) return false;
      out = value;
    } else {
      std::uint64_t value = 0;
      if (std::from_chars(start, p_, value).ec != std::errc{}) return false;
      out = value;
    }
    return true;
  }

  const char* p_;
  const char* end_;
};

// Where the text opens an array or object inside kMaxJsonDepth others, or npos. Exact for
// well-formed text; brackets inside strings do not count.
std::size_t tooDeepAt(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string_view::npos;
}

}  // namespace

Result<nlohmann::json> ParseJson(std::string_view text) {
  if (nlohmann::json fast; FastReader(text).document(fast)) return fast;
  // Values that deep would overflow the stack of whatever walks them recursively later.
  if (const std::size_t at = tooDeepAt(text); at != std::string_view::npos) {
    const std::string_view before = text.substr(0, at);
    const std::size_t lineStart = before.rfind('\n') + 1;  // 0 on the first line
    const auto line = 1 + std::count(before.begin(), before.end(), '\n');
    return Error{"invalid JSON: nested more than " + std::to_string(kMaxJsonDepth) + " deep at line " +
                 std::to_string(line) + ", column " + std::to_string(at - lineStart + 1)};
  }
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // A syntax error names line and column; a number beyond the double range ("1e400") comes
    // as an out_of_range error. The reader's internal error number means nothing to a user.
    std::string_view what = e.what();
    if (what.starts_with("[json.exception.")) what.remove_prefix(what.find("] ") + 2);
    return Error{"invalid JSON: " + std::string(what)};
  }
}

}  // namespace orvane
