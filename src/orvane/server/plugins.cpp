// The plugin folder and a plugin host's own settings: its time-out and its variables.
#include <charconv>

#include "common/plugin_file.h"
#include "orvane/server/answers.h"
#include "orvane/server/binding.h"
#include "orvane/server/handlers.h"
#include "platform/platform.h"
#include "platform/plugin_folder.h"

namespace orvane::server {

namespace {

struct FolderOut {
  std::string Folder;
  std::string Refused;  // why nothing in it runs; empty while it may
  static constexpr auto fields() {
    return std::tuple{field("folder", &FolderOut::Folder), field("refused", &FolderOut::Refused)};
  }
};

// Default and Value are raw JSON because their type follows the variable: a number variable
// answers a JSON number, a boolean one true or false.
struct VariableOut {
  std::string Name;
  std::string Type;
  std::string Help;
  nlohmann::json Default;
  nlohmann::json Value;
  std::vector<std::string> Options;
  static constexpr auto fields() {
    return std::tuple{field("name", &VariableOut::Name),   field("type", &VariableOut::Type),
                      field("help", &VariableOut::Help),   field("default", &VariableOut::Default),
                      field("value", &VariableOut::Value), field("options", &VariableOut::Options, true)};
  }
};

// Built by describe for pluginGet and pluginSave alike, so a save answers with the same shape as a
// read.
struct PluginOut {
  std::int64_t ID = 0;
  std::string File;
  std::int64_t Timeout = 0;
  bool Missing = false;
  std::string Refused;
  std::string VarsProblem;  // why the values file was not read; the defaults hold then
  std::vector<VariableOut> Variables;
  static constexpr auto fields() {
    return std::tuple{field("id", &PluginOut::ID),
                      field("file", &PluginOut::File),
                      field("timeout", &PluginOut::Timeout),
                      field("missing", &PluginOut::Missing),
                      field("refused", &PluginOut::Refused),
                      field("vars_problem", &PluginOut::VarsProblem, true),
                      field("variables", &PluginOut::Variables)};
  }
};

// The target id is accepted under either of two member names. Timeout records whether it was given
// at all, so a request can change the variables alone, the time-out alone or both.
struct PluginSaveIn {
  std::int64_t TargetID = 0;
  OptionalInteger Timeout;
  nlohmann::json Vars;  // an object of values by name; null leaves the file alone
  static constexpr auto fields() {
    return std::tuple{field("TargetID", &PluginSaveIn::TargetID), field("targethost", &PluginSaveIn::TargetID),
                      field("Timeout", &PluginSaveIn::Timeout), field("Vars", &PluginSaveIn::Vars)};
  }
};

// Indexed by the numeric value of a variable's type in describe, so the order and number of names
// must match that enumeration.
constexpr std::string_view kTypeNames[] = {"string", "number", "boolean", "select"};

// What a plugin host's settings concern, copied under the registry lock.
struct PluginHost {
  std::int64_t id = 0;
  std::string file;
  std::string path;
  std::int64_t timeout = 0;
  bool missing = false;
  std::string refused;
};

// Returns a copy so that callers can read and write the plugin's files after the registry lock is
// released. The copy can be stale by then, which is why pluginSave looks the host up again before
// changing it. A stored time-out of 0 means none was chosen and comes back as the default.
Result<PluginHost> pluginHost(App& app, std::int64_t id) {
  std::lock_guard lock(app.cfg.RegistryMutex());
  const auto host = app.cfg.Registry.GetHost(id);
  if (!host) return Error{"invalid host target"};
  const Response& tray = host->Description;
  if (tray.Plugin.empty()) return Error{"not a plugin host"};
  return PluginHost{.id = id,
                    .file = tray.Plugin,
                    .path = tray.PluginPath,
                    .timeout = tray.PluginTimeout == 0 ? Response::kDefaultPluginTimeout : tray.PluginTimeout,
                    .missing = host->PluginMissing,
                    .refused = host->PluginRefused};
}

// Reads the plugin file afresh on each call, so an edited declaration counts at once. An
// unreadable file yields no variables: describe then lists none, and newVarsText refuses any name
// it is given.
std::vector<plugin::Variable> declaredVariables(const PluginHost& host) {
  const auto text = platform::ReadFile(host.path);
  return text ? plugin::ReadMetadata(*text).variables : std::vector<plugin::Variable>{};
}

// The one place that forms this path, so that describe reads the very file pluginSave writes.
std::string varsPath(const PluginHost& host) { return host.path + std::string(plugin::kVarsSuffix); }

// The values file's text; empty when there is none, an error naming it when it is refused.
Result<std::string> varsText(const PluginHost& host) {
  auto text = platform::ReadValuesFile(varsPath(host), plugin::kVarsLimit);
  if (!text) return Error{host.file + std::string(plugin::kVarsSuffix) + " " + text.error()};
  return text;
}

PluginOut describe(const PluginHost& host) {
  const auto variables = declaredVariables(host);
  const auto text = varsText(host);
  plugin::VarValues values = plugin::ReadVarValues(variables, text ? *text : std::string());
  if (!text) values.problem = text.error();

  PluginOut out{.ID = host.id,
                .File = host.file,
                .Timeout = host.timeout,
                .Missing = host.missing,
                .Refused = host.refused,
                .VarsProblem = values.problem,
                .Variables = {}};
  for (const plugin::Variable& variable : variables) {
    out.Variables.push_back({.Name = variable.name,
                             .Type = std::string(kTypeNames[static_cast<int>(variable.type)]),
                             .Help = variable.help,
                             .Default = variable.defaultValue,
                             .Value = values.values[variable.name],
                             .Options = variable.options});
  }
  return out;
}

// The values file with the given values typed as declared; members it held that are not
// declared stay, since another tool may have written them.
Result<std::string> newVarsText(const PluginHost& host, const nlohmann::json& given) {
  if (!given.is_object()) return Error{"the variables must be an object"};
  const auto variables = declaredVariables(host);
  // A refused file is left as it is: the user sees why and deals with it.
  const auto text = varsText(host);
  if (!text) return Error{text.error()};
  nlohmann::json stored = nlohmann::json::object();
  if (auto parsed = ParseJson(*text); parsed && parsed->is_object()) stored = std::move(*parsed);
  for (const auto& item : given.items()) {
    const std::string& name = item.key();
    const auto& value = item.value();
    const auto variable =
        std::find_if(variables.begin(), variables.end(), [&](const auto& v) { return v.name == name; });
    if (variable == variables.end()) return Error{"no variable " + name};
    auto typed = plugin::TypedValue(*variable, value);
    if (!typed) return Error{"invalid value for " + name};
    stored[name] = std::move(*typed);
  }
  return ToJson(stored) + "\n";
}

}  // namespace

void pluginsGet(App& app, const httplib::Request&, httplib::Response& res) {
  FolderOut out;
  {
    // Folder and refusal are copied under one lock, and the answer is written after it is
    // released.
    std::lock_guard lock(app.cfg.RegistryMutex());
    out = {.Folder = app.plugins.Folder(), .Refused = app.plugins.Refusal()};
  }
  AnswerJson(res, out);
}

void pluginsOpen(App& app, const httplib::Request&, httplib::Response& res) {
  const std::string folder = app.plugins.Folder();
  if (folder.empty()) return AnswerJError(res, "the plugin folder could not be made");
  if (auto opened = platform::OpenFolder(folder); !opened) return AnswerJError(res, opened.error());
  AnswerDone(res);
}

void pluginGet(App& app, const httplib::Request& req, httplib::Response& res) {
  std::int64_t id = 0;
  // The match converts to a temporary string, which this reference keeps alive to the end of the
  // function; the pointers below depend on that.
  const std::string& text = req.matches[1];
  // The whole segment has to be a number: "12" is read to its end, while "12x" stops at the x and
  // is refused.
  if (std::from_chars(text.data(), text.data() + text.size(), id).ptr != text.data() + text.size()) {
    return AnswerBadRequest(res);
  }
  auto host = pluginHost(app, id);
  if (!host) return AnswerJError(res, host.error());
  AnswerJson(res, describe(*host));
}

void pluginSave(App& app, const httplib::Request& req, httplib::Response& res) {
  auto in = Bind<PluginSaveIn>(req);
  if (!in) return AnswerJError(res, "failed to bind data");
  // Checked before anything is written, so a bad time-out leaves the values file untouched too. A
  // member that is given but holds no integer is refused, not treated as left out. The message
  // spells out the upper limit, so it has to change together with kMaxPluginTimeout.
  if (in->Timeout.given &&
      (!in->Timeout.value || *in->Timeout.value < 1 || *in->Timeout.value > Response::kMaxPluginTimeout)) {
    return AnswerJError(res, "the time-out must be 1 to 3600 seconds");
  }
  auto host = pluginHost(app, in->TargetID);
  if (!host) return AnswerJError(res, host.error());

  // An empty object is not null: it passes through newVarsText and rewrites the file with the
  // members it held.
  if (!in->Vars.is_null()) {
    auto vars = newVarsText(*host, in->Vars);
    if (!vars) return AnswerJError(res, vars.error());
    // Read by the plugin's every run, so no restart is needed.
    if (auto written = platform::WriteFileAtomic(varsPath(*host), *vars); !written) {
      return AnswerJError(res, "could not save the variables: " + written.error());
    }
  }
  if (in->Timeout.given) {
    std::lock_guard lock(app.cfg.RegistryMutex());
    // The lock was released after pluginHost, so the host may have been deleted or edited since.
    // Changing a fresh copy keeps such edits.
    const auto current = app.cfg.Registry.GetHost(host->id);
    if (!current) return AnswerJError(res, "invalid host target");
    // Saving the stored value again skips the update, the restart mark and the save.
    if (current->Description.PluginTimeout != *in->Timeout.value) {
      Host changed = *current;
      changed.Description.PluginTimeout = *in->Timeout.value;
      changed.RestartRequired = true;
      app.cfg.Registry.Update(changed);
      // Runs with the registry lock still held, so no other holder of the lock comes between the
      // update and its undoing.
      auto saved = SaveOrUndo(app, [&] { app.cfg.Registry.Update(*current); });
      if (!saved) return AnswerJError(res, saved.error());
    }
    // The copy in host predates the change; without this the answer would show the old time-out.
    // The variables need no such step, since describe reads their file again.
    host->timeout = *in->Timeout.value;
  }
  AnswerJson(res, describe(*host));
}

}  // namespace orvane::server
