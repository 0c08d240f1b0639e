#include "common/json_record.h"

#include <algorithm>

#include "base/ascii.h"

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

Result<nlohmann::json> ParseJson(std::string_view text) {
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
