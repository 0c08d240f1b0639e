#pragma once
// What a plugin's file says about it before it runs: whether a folder entry is one by its
// name, how often it runs (from the name), and what its text declares (title, variables,
// streaming, refresh on open), with the variables' values from the `.vars.json` beside it.
// No I/O: the server and the tray process read the files and hand the text in.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvane::plugin {

// The file beside a plugin that holds its variables' values.
inline constexpr std::string_view kVarsSuffix = ".vars.json";
// A values file is a small object; a larger one is refused rather than read.
inline constexpr std::size_t kVarsLimit = 256 * 1024;

// A name the folder scan considers: not hidden, not a vars file, not turned off by its ending,
// not an editor's backup or another tool's temporary copy.
bool IsPluginName(std::string_view fileName);

// "weather.5m.py" gives "weather".
std::string NameOf(std::string_view fileName);

struct Schedule {
  std::chrono::milliseconds interval{std::chrono::minutes(1)};
  bool refreshOnOpen = false;  // a "+" after the interval
};

// From `NAME.INTERVAL.EXT`: a whole number and ms, s, m, h or d, with an optional "+". None
// means 1 minute; under 1 s counts as 1 s, over a year as a year (a wait that long never ends
// anyway, and a longer one would overflow the clocks).
Schedule ScheduleOf(std::string_view fileName);

enum class VarType { String, Number, Boolean, Select };

struct Variable {
  VarType type = VarType::String;
  std::string name;
  nlohmann::json defaultValue;  // typed as declared
  std::string help;
  std::vector<std::string> options;  // select only
};

struct Metadata {
  std::string title;  // empty when not declared
  std::vector<Variable> variables;
  bool streamable = false;
  bool refreshOnOpen = false;
};

// The declarations in a plugin's text. Unknown variable types and malformed declarations are
// skipped, so that a plugin never fails over them.
Metadata ReadMetadata(std::string_view text);

// `value` as the variable's type; none when it cannot be read as one (a select takes only one
// of its options).
std::optional<nlohmann::json> TypedValue(const Variable& variable, const nlohmann::json& value);

struct VarValues {
  nlohmann::json values = nlohmann::json::object();  // every declared variable, typed
  std::string problem;  // why the file was not used, when it was not; the defaults hold then
};

// The values in a `.vars.json` text over the declared defaults. An empty text is a missing
// file: the defaults, no problem.
VarValues ReadVarValues(const std::vector<Variable>& variables, std::string_view varsText);

// A value as the plugin's environment carries it: strings as they are, true/false, numbers
// as JSON writes them.
std::string EnvironmentText(const nlohmann::json& value);

}  // namespace orvane::plugin
