#pragma once
// One request binding for every handler: query parameters, URL-encoded and multipart form
// fields, or a JSON body, into a record whose members are matched without regard to case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

#include "common/json_record.h"

namespace orvane::server {

// A whole number that may be left out (an entry's id, a time-out): absent, empty or null is
// none. Anything else that is no integer is kept as given without a value, so that a handler
// refuses it instead of taking it for none.
struct OptionalInteger {
  bool given = false;
  std::optional<std::int64_t> value;  // nullopt: given, but no integer
  std::string text;                   // as given, for messages

  static OptionalInteger FromText(const std::string& text);
};

// A JSON member: an integer, or text as in a form.
void readJsonValue(const nlohmann::json& j, OptionalInteger& out);
// Written as read: the integer, the text that is none, or null when not given.
void writeJsonValue(JsonWriter& w, const OptionalInteger& value);

namespace detail {

// The first value of a form field or query parameter whose name matches, or nullptr.
const std::string* formValue(const httplib::Request& req, std::string_view name);
bool isJsonBody(const httplib::Request& req);
Result<void> convertField(std::string_view name, const std::string& text, bool& out);
Result<void> convertField(std::string_view name, const std::string& text, std::int64_t& out);
Result<void> convertField(std::string_view name, const std::string& text, std::string& out);
Result<void> convertField(std::string_view name, const std::string& text, OptionalInteger& out);
// A JSON value that a form carries as its text; an empty field is null.
Result<void> convertField(std::string_view name, const std::string& text, nlohmann::json& out);

}  // namespace detail

// Fills `out` from the request; members the request does not carry keep their values.
// A value that does not fit its member (a word for an integer) fails the whole binding.
template <JsonRecord T>
Result<void> BindInto(const httplib::Request& req, T& out) {
  if (detail::isJsonBody(req)) {
    auto parsed = ParseJson(req.body);
    if (!parsed) return Error{parsed.error()};
    return ReadJson(*parsed, out);
  }
  Result<void> result;
  ForEachField(out, [&](const auto& f, auto& member) {
    if (!result) return;
    if (const std::string* text = detail::formValue(req, f.name)) result = detail::convertField(f.name, *text, member);
  });
  return result;
}

template <JsonRecord T>
Result<T> Bind(const httplib::Request& req) {
  T record{};
  if (auto bound = BindInto(req, record); !bound) return Error{bound.error()};
  return record;
}

// An uploaded file of a multipart form, or nullptr.
const httplib::MultipartFormData* FormFile(const httplib::Request& req, std::string_view name);

}  // namespace orvane::server
