/*
 * Turns the texts and JSON values of a request into typed values for the binding templates in the
 * header. A field is looked up among the parameters first and then among the multipart parts, and
 * the convertField overload for the member's type parses it. A failed parse returns an error that
 * names the field and leaves the member as it was; OptionalInteger instead keeps the unreadable
 * text.
 */
#include "orvane/server/binding.h"

#include <charconv>

#include "base/ascii.h"

namespace orvane::server {

namespace {

// The value under a name, exactly first, then regardless of case; nullptr when absent.
template <class Map>
const typename Map::mapped_type* findField(const Map& map, std::string_view name) {
  // An exact match wins over one that differs in case: with both "id" and "ID" sent, a lookup of
  // "ID" takes the value of "ID".
  if (auto it = map.find(std::string(name)); it != map.end()) return &it->second;
  for (const auto& [key, value] : map) {
    if (EqualsIgnoringCase(key, name)) return &value;
  }
  return nullptr;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

namespace detail {

const std::string* formValue(const httplib::Request& req, std::string_view name) {
  if (const std::string* value = findField(req.params, name)) return value;
  // Multipart text fields arrive as parts without a file name.
  if (const auto* part = FormFile(req, name); part != nullptr && part->filename.empty()) return &part->content;
  return nullptr;
}

bool isJsonBody(const httplib::Request& req) {
  const std::string type = req.get_header_value("Content-Type");
  // Only the start is compared, so a charset parameter after the type does no harm.
  return type.rfind("application/json", 0) == 0;
}

Result<void> convertField(std::string_view name, const std::string& text, bool& out) {
  if (text.empty() || EqualsIgnoringCase(text, "false") || text == "0") {
    out = false;
  } else if (EqualsIgnoringCase(text, "true") || text == "1") {
    out = true;
  } else {
    return Error{std::string(name) + ": parsing " + quoted(text) + ": invalid syntax"};
  }
  return {};
}

Result<void> convertField(std::string_view name, const std::string& text, std::int64_t& out) {
  if (text.empty()) {
    out = 0;
    return {};
  }
  const char* first = text.data();
  const char* last = first + text.size();
  // std::from_chars takes no plus sign, so it is skipped: "+5" gives 5. Before a minus it stays,
  // which makes "+-5" fail instead of giving -5.
  if (*first == '+' && text.size() > 1 && text[1] != '-') ++first;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range) {
    return Error{std::string(name) + ": parsing " + quoted(text) + ": value out of range"};
  }
  // The whole text must be the number: "12a" stops at the "a", short of the end, and is refused.
  if (ec != std::errc() || end != last || first == last) {
    return Error{std::string(name) + ": parsing " + quoted(text) + ": invalid syntax"};
  }
  out = value;
  return {};
}

Result<void> convertField(std::string_view, const std::string& text, std::string& out) {
  out = text;
  return {};
}

Result<void> convertField(std::string_view, const std::string& text, OptionalInteger& out) {
  out = OptionalInteger::FromText(text);
  return {};
}

Result<void> convertField(std::string_view name, const std::string& text, nlohmann::json& out) {
  if (text.empty()) {
    out = nullptr;
    return {};
  }
  auto parsed = ParseJson(text);
  if (!parsed) return Error{std::string(name) + ": " + parsed.error()};
  out = std::move(*parsed);
  return {};
}

}  // namespace detail

OptionalInteger OptionalInteger::FromText(const std::string& text) {
  if (text.empty()) return {};
  std::int64_t value = 0;
  // The failure is kept as a state, not returned: "abc" gives given = true without a value, while
  // empty text gives given = false.
  if (!detail::convertField("", text, value)) return {.given = true, .value = std::nullopt, .text = text};
  return {.given = true, .value = value, .text = text};
}

void readJsonValue(const nlohmann::json& j, OptionalInteger& out) {
  if (j.is_string()) {
    out = OptionalInteger::FromText(j.get_ref<const std::string&>());
    return;
  }
  if (j.is_null()) {
    out = {};
    return;
  }
  std::int64_t value = 0;
  const bool whole = static_cast<bool>(ReadJson(j, value));
  out = {.given = true, .value = whole ? std::optional(value) : std::nullopt, .text = j.dump()};
}

void writeJsonValue(JsonWriter& w, const OptionalInteger& value) {
  // The value is tested first because given is also true for a readable integer; only text that is
  // no integer reaches the second branch.
  if (value.value) {
    w.integer(*value.value);
  } else if (value.given) {
    w.string(value.text);
  } else {
    w.null();
  }
}

// Returns plain text parts too; formValue tells them from uploads by their empty file name.
const httplib::MultipartFormData* FormFile(const httplib::Request& req, std::string_view name) {
  return findField(req.files, name);
}

}  // namespace orvane::server
