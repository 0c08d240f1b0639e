#include "common/json_record.h"

#include <algorithm>
#include <cmath>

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
