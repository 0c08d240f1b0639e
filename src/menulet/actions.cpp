#include "menulet/actions.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/apiget.h"
#include "common/base64.h"
#include "menulet/menu.h"
#include "menulet/plugin_host.h"
#include "platform/launch.h"
#include "platform/platform.h"

namespace orvane::menulet {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// One task per clickable item: wait for a click, act, wait again. Clicks that arrive while it
// acts find nobody waiting and are dropped.
void startClickTask(std::shared_ptr<TrayItem> item, std::function<void()> action) {
  try {
    std::thread([item = std::move(item), action = std::move(action)] {
      for (;;) {
        item->clicks().Wait();
        action();
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the item shows, and its clicks are dropped.
  }
}

void openAddress(const std::string& location) {
  // "http://" alone is no address; an item without one does nothing.
  if (location.empty()) return;
  (void)platform::OpenAddress(cleanUrl(location));
}

void startProgram(const std::string& program, const std::vector<std::string>& args) {
  if (program.empty()) return;
  (void)platform::StartDetached(program, args);
}

void openSettingsOnClick(std::shared_ptr<TrayItem> item, const std::string& address) {
  startClickTask(std::move(item), [address] { (void)platform::OpenAddress(address); });
}

void createSettings(Tray& tray, const PlannedLine& line, std::int32_t parent, const std::string& address) {
  openSettingsOnClick(tray.AddItem(line.title, parent), address);
}

void createEntryUrl(Tray& tray, const PlannedLine& line, std::int32_t parent, const OpenUrl& url) {
  startClickTask(tray.AddItem(line.title, parent), [location = url.location] { openAddress(location); });
}

void createEntryFolder(Tray& tray, const PlannedLine& line, std::int32_t parent, const OpenFolder& folder) {
  startClickTask(tray.AddItem(line.title, parent), [location = folder.location] { openFolder(location); });
}

void createCommand(Tray& tray, const PlannedLine& line, std::int32_t parent, const RunCommand& command) {
  startClickTask(tray.AddItem(line.title, parent), [command] { startProgram(command.program, command.args); });
}

// What an API item's last successful cycle built, shared by its polling and click tasks.
struct BuiltValues {
  std::mutex mutex;  // held only while the values are written or copied
  std::string url;
  std::string program;
  std::vector<std::string> args;
};

// Where an API item shows what its cycles find: its menu line, and the panel when it is there.
struct ApiView {
  Tray& tray;
  std::shared_ptr<TrayItem> item;
  std::optional<PanelView> panel;

  void show(const std::string& title, const std::string& note) const {
    tray.UpdateItem(*item, title, note);
    if (panel) panel->show(tray, title);
  }
};

void poll(const ApiView& view, const ApiGetData& data, std::string title, BuiltValues& built) {
  const bool urlHasTemplate = data.TemplateUrl.find('{') != std::string::npos;
  for (;;) {
    std::string failure;  // the cycle's first failure; the item shows it only when asked to
    const auto failed = [&failure](std::string_view what, const std::string& reason) {
      if (failure.empty()) failure = FailureNote(what, reason);
    };
    bool ends = false;
    // A run of the command, like a fetch, ends before the next cycle starts.
    if (auto document = NewApiDocument(data, platform::HttpGetApart, platform::RunToEnd)) {
      if (auto text = document->ParseTemplate(data.TemplateName)) {
        title = std::move(*text);
      } else {
        failed("template", text.error());
      }
      if (data.DType == kind::kCommand) {
        if (auto command = document->ParseCommand(data.TemplateCommand)) {
          auto [program, args] = std::move(*command);
          std::lock_guard lock(built.mutex);
          built.program = std::move(program);
          built.args = std::move(args);
        } else {
          failed("template", command.error());
          ends = true;  // the item stays as it is for good
        }
      } else if (data.DType == kind::kOpenUrl && urlHasTemplate) {
        if (auto url = document->ParseTemplate(data.TemplateUrl)) {
          std::lock_guard lock(built.mutex);
          built.url = std::move(*url);
        } else {
          failed("template", url.error());
        }
      }
    } else {
      failed(data.RunsCommand() ? "command failed" : "fetch failed", document.error());
    }
    if (data.ShowErrors && !failure.empty()) {
      view.show(FailedTitle(title), failure);
    } else {
      view.show(title, {});
    }
    if (ends) return;
    std::this_thread::sleep_for(PollInterval(data.Interval));
  }
}

void createApiGet(Tray& tray, const PlannedLine& line, std::int32_t parent, const ApiDriven& api,
                  const PanelView& panel) {
  auto item = tray.AddItem(line.title, parent);
  auto built = std::make_shared<BuiltValues>();
  if (api.data.TemplateUrl.find('{') == std::string::npos) built->url = api.data.TemplateUrl;

  try {
    std::optional<PanelView> inPanel;
    if (line.inPanel) inPanel = panel;
    std::thread([view = ApiView{tray, item, std::move(inPanel)}, data = api.data, title = line.title, built] {
      poll(view, data, title, *built);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the item keeps the text it was made with.
  }

  if (api.data.DType == kind::kCommand) {
    startClickTask(item, [built] {
      std::string program;
      std::vector<std::string> args;
      {
        std::lock_guard lock(built->mutex);
        program = built->program;
        args = built->args;
      }
      startProgram(program, args);
    });
  } else if (api.data.DType == kind::kOpenUrl) {
    startClickTask(item, [built, tmpl = api.data.TemplateUrl] {
      std::string url;
      {
        std::lock_guard lock(built->mutex);
        url = built->url;
      }
      if (auto address = ApiAddress(tmpl, url)) (void)platform::OpenAddress(*address);
    });
  }
}

// The lines' items in the submenu line `parent` (0: the menu itself), each submenu's lines
// right after its own.
void createLines(Tray& tray, const std::vector<PlannedLine>& lines, std::int32_t parent, const std::string& settings,
                 const PanelView& panel) {
  for (const auto& line : lines) {
    std::visit(Overloaded{
                   [&](const SeparatorLine&) { tray.AddSeparator(parent); },
                   [&](const TextLine&) { (void)tray.AddItem(line.title, parent); },
                   [&](const OpenSettings&) { createSettings(tray, line, parent, settings); },
                   [&](const OpenUrl& url) { createEntryUrl(tray, line, parent, url); },
                   [&](const OpenFolder& folder) { createEntryFolder(tray, line, parent, folder); },
                   [&](const RunCommand& command) { createCommand(tray, line, parent, command); },
                   [&](const ApiDriven& api) { createApiGet(tray, line, parent, api, panel); },
                   [&](const SubmenuLine& submenu) {
                     createLines(tray, submenu.lines, tray.AddSubmenu(line.title, parent), settings, panel);
                   },
               },
               line.action);
  }
}

}  // namespace

void PanelView::show(Tray& tray, const std::string& text) const {
  tray.SetLabel(text);
  const bool on = IconTextOn(iconText, pluginHost, text, desktop);
  tray.SetIconText(on ? IconTextOf(text) : IconText{});
}

Result<void> createTray(Tray& tray, const Response& description, const std::string& portString) {
  std::string b64 = description.Icon.B64;
  std::erase_if(b64, [](char c) { return c == '\r' || c == '\n'; });
  auto ico = Base64Decode(b64);
  if (!ico) return Error{"icon: " + ico.error()};
  tray.SetTooltip(description.Tooltip);
  const auto lines = PlanMenu(description);
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  const PanelView panel{.iconText = description.IconText,
                        .pluginHost = !description.Plugin.empty(),
                        .desktop = desktop != nullptr ? desktop : ""};
  panel.show(tray, PanelText(description, lines));

  const std::string settings = SettingsAddress(portString, description.ID);
  if (auto activation = tray.Activation()) openSettingsOnClick(std::move(activation), settings);
  createLines(tray, lines, 0, settings, panel);
  // The icon shows last: hosts read the item the moment it shows, and find its title, label
  // and menu in then.
  (void)tray.SetIcon(std::span(reinterpret_cast<const unsigned char*>(ico->data()), ico->size()));
  StartPluginHost(tray, description, std::move(*ico), panel);
  return {};
}

void openFolder(const std::string& path) {
  if (path.empty()) return;
  (void)platform::OpenFolder(FolderForOpening(path, platform::kSeparator));
}

std::chrono::seconds PollInterval(std::int64_t seconds) {
  // A billion seconds (some 30 years) keeps the sleep's deadline inside the clock's range.
  return std::chrono::seconds(std::clamp<std::int64_t>(seconds, 1, 1'000'000'000));
}

}  // namespace orvane::menulet
