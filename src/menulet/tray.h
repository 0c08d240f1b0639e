#pragma once
// The notification-area facility: one icon with a tooltip and a menu, which may hold submenus.
// The menu is plain data kept here under one lock; a backend (tray_sni.cpp, tray_win32.cpp)
// only draws it and hands clicks back.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "menulet/icon_text.h"

namespace orvane::menulet {

// A click channel without capacity: a click reaches the item's task only while that task
// waits for one; a click that finds it busy is dropped.
class ClickQueue {
 public:
  void Wait();
  // True when a waiting task took the click.
  bool Offer();

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  int waiting_ = 0;
  int handed_ = 0;  // clicks given to waiting tasks that have not woken yet
};

// One line of the menu, as a backend draws it.
struct MenuLine {
  std::int32_t id = 0;      // above 0, stable, never reused
  std::int32_t parent = 0;  // the submenu line it stands in, 0 for the menu itself
  bool separator = false;
  bool submenu = false;  // opens the lines whose parent it is
  std::string title;
  // Why the item's last cycle failed, empty when it did not. Neither system's menus draw a
  // tooltip; where a line has a description of its own, this is it.
  std::string note;
  // What plugin lines ask for; a host's own lines keep the defaults.
  bool disabled = false;
  bool checked = false;
  std::string icon;  // PNG bytes, empty for none

  bool operator==(const MenuLine&) const = default;
};

// What a creator holds of its item.
class TrayItem {
 public:
  explicit TrayItem(std::int32_t id) : id_(id) {}
  std::int32_t id() const { return id_; }
  ClickQueue& clicks() { return clicks_; }

 private:
  std::int32_t id_;
  ClickQueue clicks_;
};

class Tray {
 public:
  // Far above any host's own lines, so that the two never meet.
  static constexpr std::int32_t kFirstPluginId = 1'000'000;

  Tray() : nextPluginId_(kFirstPluginId) {}
  virtual ~Tray() = default;

  // Runs the facility on the calling thread for the rest of the process's life. Calls onReady
  // once, on a thread of its own, as soon as the icon exists; it stays invisible until SetIcon.
  virtual void Run(std::function<void()> onReady) = 0;
  // Shows the icon with the images of a Windows icon file. Bytes that are no icon give an
  // error, and the icon shows without an image, so that its menu is still reachable.
  virtual Result<void> SetIcon(std::span<const unsigned char> ico) = 0;
  virtual void SetTooltip(const std::string& text) = 0;
  // The text beside the icon in panels that show one (and in its tooltip); empty for none.
  virtual void SetLabel(const std::string& text) = 0;
  // Draws the text into the icon in place of SetIcon's images, which show again for empty text.
  virtual void SetIconText(const IconText& text) = 0;
  // Clicks on the icon itself, where a system tells them apart from a request for the menu;
  // null where a click on the icon opens the menu.
  virtual std::shared_ptr<TrayItem> Activation() { return nullptr; }
  // Takes the icon away at once and for good, from any thread; called just before the process
  // leaves without cleaning up.
  virtual void Remove() = 0;

  // New lines at the bottom of the menu (parent 0) or of the submenu line `parent`: an enabled
  // item, a separator, and a line that opens a submenu, empty until lines name it as their parent.
  std::shared_ptr<TrayItem> AddItem(const std::string& title, std::int32_t parent = 0);
  void AddSeparator(std::int32_t parent = 0);
  std::int32_t AddSubmenu(const std::string& title, std::int32_t parent = 0);
  void UpdateItem(const TrayItem& item, const std::string& title, const std::string& note = {});

  // The lines a plugin printed, shown before the host's own and replaced as a whole. `lines`
  // name their parents by index into `lines` (-1: the menu itself), parents first; they get
  // ids never used before, unless they equal the lines shown, which keep theirs and change nothing;
  // `ReplacePluginLines` returns the ids in order.
  std::vector<std::int32_t> ReplacePluginLines(std::vector<MenuLine> lines, std::vector<std::int32_t> parents);
  // Where a click on a plugin line goes, by its id, and what the menu's opening asks for (true
  // when it started a run whose lines will replace the plugin's); both are called on the
  // backend's thread and must not block.
  void SetPluginHandlers(std::function<void(std::int32_t)> onClick, std::function<bool()> onOpen);
  // Called by a backend when the menu is about to open. True when a run of the plugin started
  // that will replace its lines: a backend that can wait for them before it shows the menu does.
  bool MenuOpening();
  // Whether the desktop asks for dark colours; false where it cannot tell.
  virtual bool DarkMode() { return false; }

  // For backends: the menu as it is now, and the click on one of its lines.
  struct MenuState {
    std::uint32_t revision = 0;   // goes up with every change of lines
    std::vector<MenuLine> lines;  // the host's own by id, then the plugin's, every submenu's lines included
    std::size_t ownCount = 0;     // how many of `lines` are the host's own

    // The line with this id, null when there is none.
    const MenuLine* Find(std::int32_t id) const;
    // The lines in the submenu line `parent` (0: the menu itself), in order.
    std::vector<const MenuLine*> Children(std::int32_t parent) const;
  };
  MenuState Menu() const;
  std::optional<MenuLine> Line(std::int32_t id) const;
  // False for an id that names no line; a click on a separator or a submenu line does nothing.
  bool Click(std::int32_t id);

 protected:
  // Told after the change, outside the menu lock.
  virtual void layoutChanged() = 0;
  virtual void lineChanged(std::int32_t id) = 0;

 private:
  mutable std::mutex menuMutex_;  // held only while one line is added, changed or read
  std::vector<MenuLine> lines_;
  std::vector<std::shared_ptr<TrayItem>> items_;  // by line, null for separators and submenus
  std::uint32_t revision_ = 1;
  std::vector<MenuLine> pluginLines_;  // ids from kFirstPluginId on, in order
  std::int32_t nextPluginId_;
  std::function<void(std::int32_t)> onPluginClick_;
  std::function<bool()> onOpen_;

  std::int32_t addLine(MenuLine line, std::shared_ptr<TrayItem>* item);
};

// The tray of this system. `clientId` names the icon for the desktop, so that it keeps its
// place and settings from one run to the next.
std::unique_ptr<Tray> MakeSystemTray(const std::string& clientId);

}  // namespace orvane::menulet
