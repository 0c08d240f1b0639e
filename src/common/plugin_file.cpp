#include "common/plugin_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "base/utf8.h"
#include "common/json_record.h"

namespace orvane::plugin {

namespace {

using std::chrono::milliseconds;

constexpr std::array kOffEndings = {std::string_view(".off"), std::string_view(".disabled"), kVarsSuffix};
// What editors, patch tools, downloads and package updates leave beside a file: running them
// would show a second tray of an old copy.
constexpr std::array<std::string_view, 12> kLeftoverEndings = {"~",           ".swp",      ".swx",      ".bak",
                                                               ".orig",       ".rej",      ".tmp",      ".part",
                                                               ".crdownload", ".dpkg-old", ".dpkg-new", ".dpkg-dist"};

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// Empty parts are kept, so "a..py" gives "a", "" and "py"; a name without a dot gives one part.
std::vector<std::string_view> splitDots(std::string_view name) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const auto dot = name.find('.', at);
    parts.push_back(name.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) return parts;
    at = dot + 1;
  }
}

// "10s" or "1h+"; none when the part is no interval.
std::optional<Schedule> intervalOf(std::string_view part) {
  Schedule schedule;
  // The plus has to go before the unit is compared, since the unit must match all that is left
  // after the digits.
  if (part.ends_with('+')) {
    schedule.refreshOnOpen = true;
    part.remove_suffix(1);
  }
  std::uint64_t count = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), count);
  // A count too large for 64 bits is not refused here: from_chars still moves end past its digits,
  // so the unit can be read and the wait capped below.
  if (end == part.data() || ec == std::errc::invalid_argument) return std::nullopt;
  const std::string_view unit(end, part.data() + part.size() - end);
  constexpr std::array<std::pair<std::string_view, std::uint64_t>, 5> kUnits = {
      {{"ms", 1}, {"s", 1000}, {"m", 60'000}, {"h", 3'600'000}, {"d", 86'400'000}}};
  const auto found = std::find_if(kUnits.begin(), kUnits.end(), [&](const auto& u) { return u.first == unit; });
  if (found == kUnits.end()) return std::nullopt;
  constexpr std::uint64_t kYear = 365ull * 86'400'000;
  // Dividing the cap instead of multiplying the count keeps the product from overflowing. For
  // "400d" the limit is 365, so the result is one year; the out-of-range case is tested first
  // because count was never set then.
  const bool tooLong = ec == std::errc::result_out_of_range || count > kYear / found->second;
  const std::uint64_t ms = tooLong ? kYear : count * found->second;
  // The lower bound also covers zero: "0s" and "500ms" both become 1000 ms.
  schedule.interval = milliseconds(static_cast<std::int64_t>(std::max<std::uint64_t>(ms, 1000)));
  return schedule;
}

// The text between `<tag>` and `</tag>` for every occurrence.
std::vector<std::string_view> tagged(std::string_view text, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  std::vector<std::string_view> found;
  for (std::size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at)) {
    at += open.size();
    const auto end = text.find(close, at);
    // An opening tag that is never closed ends the search, and what was found before it is kept.
    if (end == std::string_view::npos) break;
    found.push_back(trim(text.substr(at, end - at)));
    at = end + close.size();
  }
  return found;
}

std::optional<double> numberOf(std::string_view text) {
  text = trim(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must take up the whole trimmed text, so "5 px" is none rather than 5.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Whole numbers stay integers, so the environment gets "5", not "5.0".
nlohmann::json numberJson(double value) {
  if (value == static_cast<double>(static_cast<std::int64_t>(value)) && value > -9.0e15 && value < 9.0e15) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

// `string(VAR_NAME="Mat Ryer"): Your name.` or `select(VAR_STYLE="normal"): Style. [small, normal, big]`
std::optional<Variable> variableOf(std::string_view decl) {
  constexpr std::array<std::pair<std::string_view, VarType>, 4> kTypes = {{{"string", VarType::String},
                                                                           {"number", VarType::Number},
                                                                           {"boolean", VarType::Boolean},
                                                                           {"select", VarType::Select}}};
  const auto open = decl.find('(');
  const auto equals = decl.find('=', open);
  if (open == std::string_view::npos || equals == std::string_view::npos) return std::nullopt;
  const std::string_view typeName = trim(decl.substr(0, open));
  const auto type = std::find_if(kTypes.begin(), kTypes.end(), [&](const auto& t) { return t.first == typeName; });
  if (type == kTypes.end()) return std::nullopt;

  Variable variable;
  variable.type = type->second;
  variable.name = std::string(trim(decl.substr(open + 1, equals - open - 1)));
  if (variable.name.empty()) return std::nullopt;
  std::string_view rest = decl.substr(equals + 1);
  std::string_view defaultText;
  if (const auto start = rest.find_first_not_of(" \t"); start != std::string_view::npos && rest[start] == '"') {
    const auto endQuote = rest.find('"', start + 1);
    if (endQuote == std::string_view::npos) return std::nullopt;
    defaultText = rest.substr(start + 1, endQuote - start - 1);
    rest.remove_prefix(endQuote + 1);
  }
  const auto close = rest.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  if (defaultText.data() == nullptr) defaultText = trim(rest.substr(0, close));
  rest.remove_prefix(close + 1);

  std::string_view help = trim(rest);
  if (help.starts_with(':')) help = trim(help.substr(1));
  if (variable.type == VarType::Select && help.ends_with(']')) {
    const auto bracket = help.rfind('[');
    if (bracket != std::string_view::npos) {
      std::string_view list = help.substr(bracket + 1, help.size() - bracket - 2);
      while (!list.empty()) {
        const auto comma = list.find(',');
        const std::string_view option = trim(list.substr(0, comma));
        if (!option.empty()) variable.options.emplace_back(option);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      }
      help = trim(help.substr(0, bracket));
    }
  }
  variable.help = CutText(std::string(help));

  const auto typed = TypedValue(variable, std::string(defaultText));
  if (typed) {
    variable.defaultValue = *typed;
  } else if (variable.type == VarType::Number) {
    variable.defaultValue = 0;
  } else if (variable.type == VarType::Boolean) {
    variable.defaultValue = false;
  } else {
    // A select whose default is none of its options keeps it: that is what the plugin expects.
    variable.defaultValue = std::string(defaultText);
  }
  return variable;
}

}  // namespace

bool IsPluginName(std::string_view fileName) {
  if (fileName.empty() || fileName.starts_with('.')) return false;
  // An editor's copy of an unsaved buffer: "#cpu.10s.sh#".
  if (fileName.size() > 1 && fileName.starts_with('#') && fileName.ends_with('#')) return false;
  const auto endsWith = [&](std::string_view ending) { return fileName.ends_with(ending); };
  return std::none_of(kOffEndings.begin(), kOffEndings.end(), endsWith) &&
         std::none_of(kLeftoverEndings.begin(), kLeftoverEndings.end(), endsWith);
}

std::string NameOf(std::string_view fileName) { return std::string(fileName.substr(0, fileName.find('.'))); }

Schedule ScheduleOf(std::string_view fileName) {
  const auto parts = splitDots(fileName);
  // The interval is the part before the last, so it needs a name ahead of it and an ending behind:
  // "my.weather.10s.sh" reads "10s", while "5m.py" gets the default.
  if (parts.size() < 3) return {};
  return intervalOf(parts[parts.size() - 2]).value_or(Schedule{});
}

Metadata ReadMetadata(std::string_view text) {
  Metadata metadata;
  if (const auto titles = tagged(text, "xbar.title"); !titles.empty())
    metadata.title = CutText(std::string(titles.front()));
  for (const std::string_view decl : tagged(text, "xbar.var")) {
    auto variable = variableOf(decl);
    const bool known = variable && std::any_of(metadata.variables.begin(), metadata.variables.end(),
                                               [&](const Variable& v) { return v.name == variable->name; });
    if (variable && !known) metadata.variables.push_back(std::move(*variable));
  }
  for (const std::string_view type : tagged(text, "swiftbar.type")) metadata.streamable |= type == "streamable";
  for (const std::string_view on : tagged(text, "swiftbar.refreshOnOpen")) metadata.refreshOnOpen |= on == "true";
  return metadata;
}

// None tells the caller to fall back on a default. Null, arrays and objects end there for every
// type.
std::optional<nlohmann::json> TypedValue(const Variable& variable, const nlohmann::json& value) {
  switch (variable.type) {
    case VarType::Number:
      if (value.is_number()) return numberJson(value.get<double>());
      if (value.is_string()) {
        // Numbers written as text are accepted, so the string "5" gives the number 5.
        if (const auto number = numberOf(value.get_ref<const std::string&>())) return numberJson(*number);
      }
      return std::nullopt;
    case VarType::Boolean:
      if (value.is_boolean()) return value;
      if (value == "true" || value == "false") return value == "true";
      return std::nullopt;
    case VarType::Select:
      if (!value.is_string()) return std::nullopt;
      // Options are matched exactly, case included; a select without options accepts nothing.
      if (std::find(variable.options.begin(), variable.options.end(), value.get_ref<const std::string&>()) ==
          variable.options.end()) {
        return std::nullopt;
      }
      return value;
    case VarType::String:
      if (value.is_string()) return value;
      if (value.is_number() || value.is_boolean()) return EnvironmentText(value);
      return std::nullopt;
  }
  return std::nullopt;
}

VarValues ReadVarValues(const std::vector<Variable>& variables, std::string_view varsText) {
  VarValues result;
  // Filling in the defaults first means that every return below hands back a value for each
  // declared variable.
  for (const Variable& variable : variables) result.values[variable.name] = variable.defaultValue;
  if (trim(varsText).empty()) return result;
  auto parsed = ParseJson(varsText);
  if (!parsed) {
    result.problem = parsed.error();
    return result;
  }
  if (!parsed->is_object()) {
    result.problem = std::string("expected an object, found ") + parsed->type_name();
    return result;
  }
  for (const Variable& variable : variables) {
    const auto stored = parsed->find(variable.name);
    // Only declared names are looked up, so other keys in the file have no effect.
    if (stored == parsed->end()) continue;
    // A stored value of the wrong type leaves the default in place and sets no problem: "abc" for
    // a number whose default is 5 gives 5.
    if (auto typed = TypedValue(variable, *stored)) result.values[variable.name] = std::move(*typed);
  }
  return result;
}

std::string EnvironmentText(const nlohmann::json& value) {
  // Strings bypass ToJson so that they arrive without JSON quotes or escapes.
  if (value.is_string()) return value.get<std::string>();
  return ToJson(value);
}

}  // namespace orvane::plugin
