#include "menulet/plugin_host.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/utf8.h"
#include "common/plugin_command.h"
#include "common/plugin_file.h"
#include "menulet/actions.h"
#include "menulet/menu.h"
#include "platform/launch.h"
#include "platform/platform.h"
#include "platform/plugin_folder.h"

namespace orvane::menulet {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long each of several titles shows before the next.
constexpr auto kTitleTurn = 5s;
// A plugin that keeps running is started again when it ends, after a pause that grows.
constexpr auto kFirstRestart = 5s;
constexpr auto kLastRestart = 5min;
// No time-out for a plugin that keeps running: some 30 years keeps the deadline in range.
constexpr std::chrono::seconds kNoTimeout{1'000'000'000};
// Lines of standard error a failed run's menu shows.
constexpr std::size_t kErrorLines = 5;
// A plugin file's text is read for its declarations; they sit near its top.
constexpr std::size_t kDeclarationsRead = 256 * 1024;

#ifdef _WIN32
constexpr plugin::System kSystem = plugin::System::Windows;
#else
constexpr plugin::System kSystem = plugin::System::Linux;
#endif

PlannedLine textLine(std::string title) {
  PlannedLine line;
  line.title = std::move(title);
  line.action = TextLine{};
  return line;
}

void flatten(const std::vector<PlannedLine>& lines, std::int32_t parent, TrayLines& out) {
  for (const auto& planned : lines) {
    const auto* submenu = std::get_if<SubmenuLine>(&planned.action);
    MenuLine line{.id = 0,
                  .parent = 0,
                  .separator = std::holds_alternative<SeparatorLine>(planned.action),
                  .submenu = submenu != nullptr,
                  .title = planned.title,
                  .note = {},
                  .disabled = planned.disabled,
                  .checked = planned.checked,
                  .icon = planned.image.png};
    const auto index = static_cast<std::int32_t>(out.lines.size());
    out.lines.push_back(std::move(line));
    out.parents.push_back(parent);
    PlannedLine own = planned;
    if (submenu != nullptr) own.action = TextLine{};  // its lines follow it
    out.planned.push_back(std::move(own));
    if (submenu != nullptr) flatten(submenu->lines, index, out);
  }
}

// The file's text up to `limit` bytes; empty when it cannot be read. Sized by the file, not
// the limit: a buffer of the limit would stay in the heap of this long-lived process.
std::string readHead(const std::string& path, std::size_t limit) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return {};
  std::ifstream in(path, std::ios::binary);
  std::string text(std::min<std::uintmax_t>(size, limit), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return text;
}

#ifndef _WIN32
// The program file a name (along PATH) or a path names, empty when it names no file that may run.
std::string programFile(const std::string& program) {
  if (program.find('/') == std::string::npos) return platform::FindOnPath(program);
  std::error_code error;
  if (!std::filesystem::is_regular_file(program, error) || ::access(program.c_str(), X_OK) != 0) return {};
  return program;
}
#endif

// The one task that runs a host's plugin, and what the clicks and the menu's opening ask of it.
class PluginHost {
 public:
  PluginHost(Tray& tray, const Response& description, std::string ico, PanelView panel)
      : tray_(tray),
        hostId_(description.ID),
        path_(description.PluginPath),
        folder_(std::filesystem::path(description.PluginPath).parent_path().string()),
        name_(plugin::NameOf(description.Plugin)),
        tooltip_(description.Tooltip),
        ico_(std::move(ico)),
        panel_(std::move(panel)),
        schedule_(plugin::ScheduleOf(description.Plugin)),
        timeout_(std::clamp<std::int64_t>(
            description.PluginTimeout > 0 ? description.PluginTimeout : Response::kDefaultPluginTimeout, 1,
            Response::kMaxPluginTimeout)) {}

  void run() {
    Clock::duration restart = kFirstRestart;
    for (;;) {
      auto pause = std::chrono::duration_cast<Clock::duration>(schedule_.interval);
      const auto ran = runOnce();
#ifdef __GLIBC__
      // A run's output and its reading leave heap behind that an idle host would keep for good.
      malloc_trim(0);
#endif
      if (ran == Ran::Streamed) {
        pause = restart;
        restart = std::min<Clock::duration>(restart * 2, kLastRestart);
      } else {
        restart = kFirstRestart;
      }
      const auto due = Clock::now() + pause;
      std::unique_lock lock(mutex_);
      while (!refresh_ && Clock::now() < due) {
        const auto turn = titles_.size() > 1 ? std::min(due, Clock::now() + kTitleTurn) : due;
        if (changed_.wait_until(lock, turn, [this] { return refresh_; })) break;
        if (titles_.size() > 1) {
          shown_ = (shown_ + 1) % titles_.size();
          const PluginTitle title = titles_[shown_];
          lock.unlock();
          showTitle(title);
          lock.lock();
        }
      }
      refresh_ = false;
    }
  }

  void clicked(std::int32_t id) {
    PlannedLine line;
    {
      std::lock_guard lock(mutex_);
      if (id < firstId_ || static_cast<std::size_t>(id - firstId_) >= planned_.size()) return;
      line = planned_[static_cast<std::size_t>(id - firstId_)];
    }
    std::visit(
        [](const auto& action) {
          using A = std::decay_t<decltype(action)>;
          if constexpr (std::is_same_v<A, OpenUrl>) {
            // Only addresses as written get here; nothing completes them.
            (void)platform::OpenAddress(action.location);
          } else if constexpr (std::is_same_v<A, RunCommand>) {
            if (action.program.empty()) return;
#ifdef _WIN32
            // cmd /k needs a console of its own and a line quoted the way it reads one.
            if (action.inTerminal) {
              (void)platform::StartInTerminal(action.program, action.args);
            } else {
              (void)platform::StartDetached(action.program, action.args);
            }
#else
            // The line names a program file; text that names none is no command to anyone.
            ProgramAndArguments command{programFile(action.program), action.args};
            if (command.first.empty()) return;
            if (action.inTerminal) {
              const char* chosen = std::getenv("TERMINAL");
              const std::string terminal =
                  programFile(chosen != nullptr && *chosen != '\0' ? chosen : "x-terminal-emulator");
              if (terminal.empty()) return;
              // Told by the file it leads to, as x-terminal-emulator leads to the chosen one.
              std::error_code error;
              const auto real = std::filesystem::canonical(terminal, error);
              if (error) return;
              auto inTerminal = plugin::InTerminal(kSystem, command, real.string());
              if (!inTerminal) return;
              command = std::move(*inTerminal);
            }
            (void)platform::StartDetached(command.first, command.second);
#endif
          }
        },
        line.action);
    if (line.refreshAfter) requestRun();
  }

  // True when it asked for a run.
  bool opening() {
    bool wanted = schedule_.refreshOnOpen;
    {
      std::lock_guard lock(mutex_);
      wanted = wanted || refreshOnOpen_;
    }
    if (wanted) requestRun();
    return wanted;
  }

  void requestRun() {
    {
      std::lock_guard lock(mutex_);
      refresh_ = true;
    }
    changed_.notify_all();
  }

 private:
  // The plugin file opened for its run, or why nothing may run from this folder or file.
  Result<platform::CheckedFile> checkedFile() const {
    if (path_.empty()) return Error{"plugin file missing"};
    if (auto problem = platform::StrictModesProblem(folder_); !problem.empty()) {
      return Error{"plugin folder " + problem};
    }
    auto file = platform::CheckedFile::Open(path_);
    if (!file) return Error{"plugin file " + file.error()};
    if (!platform::MayRunAsPlugin(path_)) return Error{"plugin file may not run"};
    return file;
  }

  // The run's environment, or why its values file is refused.
  Result<std::vector<std::pair<std::string, std::string>>> environment(const plugin::Metadata& metadata) {
    const std::string varsFile = path_ + std::string(plugin::kVarsSuffix);
    const auto text = platform::ReadValuesFile(varsFile, plugin::kVarsLimit);
    if (!text) return Error{std::filesystem::path(varsFile).filename().string() + " " + text.error()};
    const std::string dark = tray_.DarkMode() ? "true" : "false";
    std::vector<std::pair<std::string, std::string>> env{
        {"XBARDarkMode", dark}, {"BitBarDarkMode", dark}, {"ORVANE_PLUGIN_ID", std::to_string(hostId_)}};
    const auto vars = plugin::ReadVarValues(metadata.variables, *text);
    // A plugin run on the defaults instead of the values its user saved may do what they did not
    // ask for; it waits until the file reads again, as the page asks.
    if (!vars.problem.empty()) {
      return Error{std::filesystem::path(varsFile).filename().string() + " could not be read: " + vars.problem};
    }
    for (const auto& [name, value] : vars.values.items()) env.emplace_back(name, plugin::EnvironmentText(value));
    return env;
  }

  enum class Ran { Once, Streamed };

  Ran runOnce() {
    auto file = checkedFile();
    if (!file) {
      showFailure(file.error(), {});
      return Ran::Once;
    }
    const std::string head = readHead(path_, kDeclarationsRead);
    const auto metadata = plugin::ReadMetadata(head);
    {
      std::lock_guard lock(mutex_);
      refreshOnOpen_ = metadata.refreshOnOpen;
    }
    std::string_view firstLine = std::string_view(head).substr(0, 512);
    firstLine = firstLine.substr(0, firstLine.find('\n'));
    auto command = plugin::CommandFor(kSystem, path_, firstLine,
                                      [](std::string_view name) { return platform::FindOnPath(std::string(name)); });
    if (!command) {
      showFailure(command.error(), {});
      return Ran::Once;
    }
    auto env = environment(metadata);
    if (!env) {
      showFailure(env.error(), {});
      return Ran::Once;
    }
    RunOptions options{.timeout = std::chrono::seconds(timeout_),
                       .folder = folder_,
                       .environment = std::move(*env),
                       .keepError = true,
                       .programFile = file->Release()};
    if (!metadata.streamable) {
      auto ran = platform::RunToEnd(*command, options);
      if (!ran) {
        showFailure(ran.error(), {});
      } else if (ran->status != 0) {
        showFailure("exit status " + std::to_string(ran->status), ran->error);
      } else {
        showOutput(std::move(ran->output));
      }
      return Ran::Once;
    }
    // Each "~~~" ends one menu; a menu longer than any run's output may be is dropped whole.
    std::string pending;
    bool tooLarge = false;
    options.timeout = kNoTimeout;
    options.onOutput = [&](std::string_view chunk) {
      pending.append(chunk);
      for (auto& output : TakeStreamOutputs(pending)) {
        if (!tooLarge) showOutput(std::move(output));
        tooLarge = false;
      }
      if (pending.size() > kProgramOutputLimit) {
        pending.clear();
        tooLarge = true;
      }
    };
    auto ran = platform::RunToEnd(*command, options);
    if (!ran) {
      showFailure(ran.error(), {});
    } else if (ran->status != 0) {
      showFailure("exit status " + std::to_string(ran->status), ran->error);
    }
    return Ran::Streamed;
  }

  // An output the same as the one shown changes nothing: the menu keeps its ids, and neither
  // the tray nor a panel hears of it (at a run a second, most runs are such).
  void showOutput(std::string output) {
    if (output == shownOutput_) return;
    shownOutput_ = std::move(output);
    show(ReadPluginOutput(*shownOutput_), false);
  }

  void showFailure(const std::string& reason, const std::string& error) {
    shownOutput_.reset();
    std::string panel;
    {
      std::lock_guard lock(mutex_);
      panel = lastPanel_.empty() ? name_ : lastPanel_;
    }
    show(FailedRunMenu(panel, reason, ValidUtf8(error)), true);
    tray_.SetTooltip("⚠ " + name_ + ": " + reason);
  }

  void show(PluginMenu menu, bool failed) {
    auto lines = ToTrayLines(menu.lines);
    const auto ids = tray_.ReplacePluginLines(std::move(lines.lines), std::move(lines.parents));
    PluginTitle first;
    {
      std::lock_guard lock(mutex_);
      firstId_ = ids.empty() ? 0 : ids.front();
      planned_ = std::move(lines.planned);
      titles_ = std::move(menu.titles);
      shown_ = 0;
      if (!titles_.empty()) first = titles_.front();
      if (!failed) lastPanel_ = first.text;
    }
    if (!failed) tray_.SetTooltip(tooltip_.empty() ? first.text : tooltip_);
    showTitle(first);
  }

  void showTitle(const PluginTitle& title) {
    // A title with a picture of its own shows that picture unless the user asked for the text.
    PanelView panel = panel_;
    if (!title.image.png.empty()) panel.pluginHost = false;
    panel.show(tray_, title.text);
    if (title.image.png == shownPng_) return;
    shownPng_ = title.image.png;
    const std::string ico = shownPng_.empty() ? ico_ : IcoFromPng(shownPng_);
    (void)tray_.SetIcon(std::span(reinterpret_cast<const unsigned char*>(ico.data()), ico.size()));
  }

  Tray& tray_;
  const std::int64_t hostId_;
  const std::string path_;
  const std::string folder_;
  const std::string name_;
  const std::string tooltip_;
  const std::string ico_;
  const PanelView panel_;
  const plugin::Schedule schedule_;
  const std::int64_t timeout_;
  std::optional<std::string> shownOutput_;  // what the menu shows, none after a failure; the task's own
  std::string shownPng_;  // the title's picture the icon shows, empty for the host's icon; the task's own

  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  bool refresh_ = false;
  bool refreshOnOpen_ = false;
  std::int32_t firstId_ = 0;
  std::vector<PlannedLine> planned_;  // by id from firstId_ on
  std::vector<PluginTitle> titles_;
  std::size_t shown_ = 0;
  std::string lastPanel_;
};

}  // namespace

PluginMenu FailedRunMenu(std::string_view panelText, std::string_view reason, std::string_view error) {
  PluginMenu menu;
  menu.titles.push_back({.text = "⚠ " + std::string(panelText), .image = {}, .look = {}});
  menu.lines.push_back(textLine(std::string(reason)));
  std::size_t shown = 0;
  for (std::size_t start = 0; start < error.size() && shown < kErrorLines;) {
    auto end = error.find('\n', start);
    if (end == std::string_view::npos) end = error.size();
    auto text = error.substr(start, end - start);
    start = end + 1;
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (text.find_first_not_of(" \t") == std::string_view::npos) continue;
    menu.lines.push_back(textLine(std::string(text)));
    ++shown;
  }
  PlannedLine separator;
  separator.action = SeparatorLine{};
  menu.lines.push_back(std::move(separator));
  menu.lines.push_back(RefreshLine());
  return menu;
}

std::vector<std::string> TakeStreamOutputs(std::string& pending) {
  std::vector<std::string> outputs;
  std::size_t start = 0;  // of the current output
  for (std::size_t line = 0; line < pending.size();) {
    const auto end = pending.find('\n', line);
    if (end == std::string::npos) break;
    std::string_view text(pending.data() + line, end - line);
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (text == "~~~") {
      outputs.emplace_back(pending, start, line - start);
      start = end + 1;
    }
    line = end + 1;
  }
  pending.erase(0, start);
  return outputs;
}

TrayLines ToTrayLines(const std::vector<PlannedLine>& lines) {
  TrayLines out;
  flatten(lines, -1, out);
  return out;
}

std::string IcoFromPng(std::string_view png) {
  // ICONDIR, then one ICONDIRENTRY whose width and height 0 stand for "see the image".
  const auto size = static_cast<std::uint32_t>(png.size());
  const unsigned char head[22] = {0,
                                  0,
                                  1,
                                  0,
                                  1,
                                  0,  // reserved, type icon, one image
                                  0,
                                  0,
                                  0,
                                  0,
                                  1,
                                  0,
                                  32,
                                  0,
                                  static_cast<unsigned char>(size),
                                  static_cast<unsigned char>(size >> 8),
                                  static_cast<unsigned char>(size >> 16),
                                  static_cast<unsigned char>(size >> 24),
                                  22,
                                  0,
                                  0,
                                  0};
  std::string ico(reinterpret_cast<const char*>(head), sizeof head);
  ico.append(png);
  return ico;
}

void StartPluginHost(Tray& tray, const Response& description, std::string ico, PanelView panel) {
  if (description.Plugin.empty()) return;
  auto host = std::make_shared<PluginHost>(tray, description, std::move(ico), std::move(panel));
  tray.SetPluginHandlers(
      [host](std::int32_t id) {
        // A click may start a program or open an address: off the tray's thread.
        try {
          std::thread([host, id] { host->clicked(id); }).detach();
        } catch (const std::system_error&) {
        }
      },
      [host] { return host->opening(); });
  try {
    std::thread([host] { host->run(); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the host shows its own entries only.
  }
}

}  // namespace orvane::menulet
