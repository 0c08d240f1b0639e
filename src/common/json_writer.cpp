#include "common/json_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "common/number_text.h"

namespace orvane {

namespace {

// Bytes that cannot be copied as they are: controls, quote, backslash, <>&, and non-ASCII
// (checked for validity and line separators).
constexpr auto kSpecial = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) table[c] = true;
  return table;
}();

// True when none of eight bytes is special. Most of a settings file is base64 icon data; a word
// at a time instead of a byte at a time takes about half the time to write it.
constexpr bool plainWord(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  // Whether some byte is zero; a borrow can mark later bytes too, which does not change the answer.
  const auto someZero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  if ((w & kHigh) != 0) return false;
  if (((w - kOnes * 0x20) & ~w & kHigh) != 0) return false;  // a control: below 0x20
  for (const unsigned char c : {'"', '\\', '<', '>', '&'}) {
    if (someZero(w ^ (kOnes * c))) return false;
  }
  return true;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t start = 0;  // first byte not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::uint64_t word; text.size() - i >= sizeof word) {
      std::memcpy(&word, text.data() + i, sizeof word);
      if (plainWord(word)) {
        i += sizeof word;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kSpecial[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t len = Utf8SequenceLength(text.substr(i));
      // U+2028 and U+2029 end lines in JavaScript.
      const bool lineSeparator = len == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                                 (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8;
      if (len != 0 && !lineSeparator) {
        i += len;
        continue;
      }
      out.append(text, start, i - start);
      if (lineSeparator) {
        out += (text[i + 2] == '\xA8') ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out += "\\ufffd";
        ++i;
      }
      start = i;
      continue;
    }
    out.append(text, start, i - start);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
    start = i;
  }
  out.append(text, start, text.size() - start);
  out += '"';
}

void JsonWriter::flush() {
  if (!sink_) return;
  sink_(out_);
  out_.clear();
}

void JsonWriter::beginObject() {
  beforeValue();
  out_ += '{';
  comma_ = false;
}

void JsonWriter::endObject() {
  out_ += '}';
  comma_ = true;
}

void JsonWriter::beginArray() {
  beforeValue();
  out_ += '[';
  comma_ = false;
}

void JsonWriter::endArray() {
  out_ += ']';
  comma_ = true;
}

void JsonWriter::key(std::string_view name) {
  beforeValue();
  AppendJsonString(out_, name);
  out_ += ':';
  comma_ = false;
}

void JsonWriter::string(std::string_view text) {
  beforeValue();
  AppendJsonString(out_, text);
  comma_ = true;
}

void JsonWriter::integer(std::int64_t value) {
  beforeValue();
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out_.append(buf, end);
  comma_ = true;
}

void JsonWriter::number(double value) {
  beforeValue();
  out_ += JsonNumberText(value);
  comma_ = true;
}

void JsonWriter::boolean(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
  comma_ = true;
}

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
  comma_ = true;
}

void JsonWriter::value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded: null(); break;
    case T::boolean: boolean(v.get<bool>()); break;
    case T::number_integer: integer(v.get<std::int64_t>()); break;
    case T::number_unsigned: {
      beforeValue();
      out_ += std::to_string(v.get<std::uint64_t>());
      comma_ = true;
      break;
    }
    case T::number_float: number(v.get<double>()); break;
    case T::string: string(v.get_ref<const std::string&>()); break;
    case T::array:
      beginArray();
      for (const auto& element : v) value(element);
      endArray();
      break;
    case T::object:
      // std::map keeps the members sorted by key, byte by byte.
      beginObject();
      for (const auto& [name, member] : v.items()) {
        key(name);
        value(member);
      }
      endObject();
      break;
    case T::binary: null(); break;
  }
}

}  // namespace orvane
