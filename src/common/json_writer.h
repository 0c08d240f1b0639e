#pragma once
// The one JSON writer of both programs: compact, record members in declaration order, map
// members sorted by key, <>& and U+2028/U+2029 escaped, invalid UTF-8 replaced by U+FFFD.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace orvane {

class JsonWriter {
 public:
  JsonWriter() = default;
  // Room for `expectedSize` bytes up front: growing a large text page by page is costly.
  explicit JsonWriter(std::size_t expectedSize) { out_.reserve(expectedSize); }
  // Hands the text to `sink` in pieces of about 256 KiB as it grows, so that a large text is
  // never held whole (a fresh buffer of tens of megabytes costs more to map than to fill);
  // flush() hands over the rest.
  explicit JsonWriter(std::function<void(std::string_view)> sink) : sink_(std::move(sink)), flushAt_(kPiece) {
    out_.reserve(kPiece);
  }

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);

  void string(std::string_view text);
  void integer(std::int64_t value);
  void number(double value);
  void boolean(bool value);
  void null();
  // A generic value as parsed; its object members come out sorted by key.
  void value(const nlohmann::json& value);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }
  void flush();

 private:
  static constexpr std::size_t kPiece = 256 * 1024;

  void beforeValue() {
    if (out_.size() >= flushAt_) flush();
    if (comma_) out_ += ',';
  }

  std::string out_;
  bool comma_ = false;
  std::function<void(std::string_view)> sink_;
  std::size_t flushAt_ = SIZE_MAX;  // never without a sink
};

// Appends `text` as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace orvane
