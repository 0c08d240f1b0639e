/*
 * Keeps the tray menu as plain vectors of lines and passes clicks on them to a waiting task or to
 * the plugin's handler. The host's own lines are numbered by position from 1, while the plugin's
 * lines form a second run of ids that is replaced as a whole. Changes are made under menuMutex_,
 * and layoutChanged or lineChanged is called once the lock is released, so that a backend may call
 * Menu or Line, which take the same lock. Both return copies, so drawing needs no lock.
 */
#include "menulet/tray.h"

#include <utility>

#include "base/utf8.h"

namespace orvane::menulet {

// The predicate keeps a task asleep through wake-ups that bring no click. With one waiter waiting_
// is 1, Offer raises handed_ to 1, and the waiter takes both back to 0 on its way out.
void ClickQueue::Wait() {
  std::unique_lock lock(mutex_);
  ++waiting_;
  arrived_.wait(lock, [this] { return handed_ > 0; });
  --handed_;
  --waiting_;
}

bool ClickQueue::Offer() {
  std::lock_guard lock(mutex_);
  // Clicks handed to tasks that have not woken yet are subtracted. One waiter and two quick clicks
  // give 1 - 0 = 1, which is taken, then 1 - 1 = 0, which is dropped.
  if (waiting_ - handed_ <= 0) return false;
  ++handed_;
  arrived_.notify_one();
  return true;
}

std::int32_t Tray::addLine(MenuLine line, std::shared_ptr<TrayItem>* item) {
  line.title = CutText(std::move(line.title));
  std::int32_t id = 0;
  {
    std::lock_guard lock(menuMutex_);
    // The id is the line's position plus one, so lines_ and items_ must grow together and lose no
    // entry; lookups subtract the one again.
    id = static_cast<std::int32_t>(lines_.size() + 1);
    line.id = id;
    if (item != nullptr) *item = std::make_shared<TrayItem>(id);
    lines_.push_back(std::move(line));
    items_.push_back(item != nullptr ? *item : nullptr);
    ++revision_;
  }
  layoutChanged();
  return id;
}

std::shared_ptr<TrayItem> Tray::AddItem(const std::string& title, std::int32_t parent) {
  std::shared_ptr<TrayItem> item;
  addLine(MenuLine{.id = 0,
                   .parent = parent,
                   .separator = false,
                   .submenu = false,
                   .title = title,
                   .note = {},
                   .disabled = false,
                   .checked = false,
                   .icon = {}},
          &item);
  return item;
}

void Tray::UpdateItem(const TrayItem& item, const std::string& title, const std::string& note) {
  std::string shownTitle = CutText(title);
  std::string shownNote = CutText(note);
  {
    std::lock_guard lock(menuMutex_);
    auto& line = lines_.at(static_cast<std::size_t>(item.id() - 1));
    // Hosts re-read what we announce; an unchanged line is not worth a message.
    if (line.title == shownTitle && line.note == shownNote) return;
    line.title = std::move(shownTitle);
    line.note = std::move(shownNote);
  }
  lineChanged(item.id());
}

void Tray::AddSeparator(std::int32_t parent) {
  addLine(MenuLine{.id = 0,
                   .parent = parent,
                   .separator = true,
                   .submenu = false,
                   .title = {},
                   .note = {},
                   .disabled = false,
                   .checked = false,
                   .icon = {}},
          nullptr);
}

std::int32_t Tray::AddSubmenu(const std::string& title, std::int32_t parent) {
  return addLine(MenuLine{.id = 0,
                          .parent = parent,
                          .separator = false,
                          .submenu = true,
                          .title = title,
                          .note = {},
                          .disabled = false,
                          .checked = false,
                          .icon = {}},
                 nullptr);
}

std::vector<std::int32_t> Tray::ReplacePluginLines(std::vector<MenuLine> lines, std::vector<std::int32_t> parents) {
  for (auto& line : lines) {
    line.title = CutText(std::move(line.title));
    line.note = CutText(std::move(line.note));
  }
  const auto numberFrom = [&](std::int32_t first) {
    std::vector<std::int32_t> ids;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      lines[i].id = first + static_cast<std::int32_t>(i);
      // With first = 1000000 and parents {-1, 0, 0}, the ids are 1000000 to 1000002 and the
      // parents 0, 1000000, 1000000. An index that is missing, or not smaller than the line's own,
      // puts the line in the menu itself.
      const auto parent = i < parents.size() ? parents[i] : -1;
      lines[i].parent =
          parent >= 0 && static_cast<std::size_t>(parent) < i ? lines[static_cast<std::size_t>(parent)].id : 0;
      ids.push_back(lines[i].id);
    }
    return ids;
  };
  std::vector<std::int32_t> ids;
  {
    std::lock_guard lock(menuMutex_);
    // The same lines again keep their ids and change nothing: a plugin run every second would
    // otherwise make the panel read the menu anew each time, and a click on a line it showed a
    // moment ago would name a line gone.
    if (!lines.empty() && lines.size() == pluginLines_.size()) {
      // Comparing lines includes their ids and parents, so the new lines are first numbered like
      // the shown ones.
      ids = numberFrom(pluginLines_.front().id);
      if (lines == pluginLines_) return ids;
    }
    // Different lines get fresh numbers, which overwrite the trial ones. The ids of one set stay
    // consecutive, which Line and Find rely on.
    ids = numberFrom(nextPluginId_);
    nextPluginId_ += static_cast<std::int32_t>(lines.size());
    pluginLines_ = std::move(lines);
    ++revision_;
  }
  layoutChanged();
  return ids;
}

void Tray::SetPluginHandlers(std::function<void(std::int32_t)> onClick, std::function<bool()> onOpen) {
  std::lock_guard lock(menuMutex_);
  onPluginClick_ = std::move(onClick);
  onOpen_ = std::move(onOpen);
}

bool Tray::MenuOpening() {
  std::function<bool()> onOpen;
  {
    std::lock_guard lock(menuMutex_);
    // The handler is copied out so that it runs without the lock and may itself change the menu.
    onOpen = onOpen_;
  }
  return onOpen && onOpen();
}

Tray::MenuState Tray::Menu() const {
  std::lock_guard lock(menuMutex_);
  MenuState menu{.revision = revision_, .lines = lines_, .ownCount = lines_.size()};
  menu.lines.insert(menu.lines.end(), pluginLines_.begin(), pluginLines_.end());
  return menu;
}

const MenuLine* Tray::MenuState::Find(std::int32_t id) const {
  if (id >= 1 && static_cast<std::size_t>(id) <= ownCount) return &lines[static_cast<std::size_t>(id - 1)];
  // With 4 own lines and a first plugin id of 1000003, id 1000005 is found at 4 + 2 = 6. The
  // pointer lives only as long as this MenuState.
  if (ownCount < lines.size() && id >= lines[ownCount].id) {
    const auto at = ownCount + static_cast<std::size_t>(id - lines[ownCount].id);
    if (at < lines.size()) return &lines[at];
  }
  return nullptr;
}

std::vector<const MenuLine*> Tray::MenuState::Children(std::int32_t parent) const {
  // A plugin's lines come first, then the host's own.
  std::vector<const MenuLine*> children;
  for (std::size_t i = ownCount; i < lines.size(); ++i) {
    if (lines[i].parent == parent) children.push_back(&lines[i]);
  }
  for (std::size_t i = 0; i < ownCount; ++i) {
    if (lines[i].parent == parent) children.push_back(&lines[i]);
  }
  return children;
}

std::optional<MenuLine> Tray::Line(std::int32_t id) const {
  std::lock_guard lock(menuMutex_);
  if (id >= 1 && static_cast<std::size_t>(id) <= lines_.size()) return lines_[static_cast<std::size_t>(id - 1)];
  if (!pluginLines_.empty() && id >= pluginLines_.front().id && id <= pluginLines_.back().id) {
    return pluginLines_[static_cast<std::size_t>(id - pluginLines_.front().id)];
  }
  return std::nullopt;
}

bool Tray::Click(std::int32_t id) {
  std::shared_ptr<TrayItem> item;
  std::function<void(std::int32_t)> onPluginClick;
  {
    std::lock_guard lock(menuMutex_);
    if (id >= 1 && static_cast<std::size_t>(id) <= lines_.size()) {
      item = items_[static_cast<std::size_t>(id - 1)];
    } else if (!pluginLines_.empty() && id >= pluginLines_.front().id && id <= pluginLines_.back().id) {
      onPluginClick = onPluginClick_;
    } else {
      return false;
    }
  }
  // Separators and submenu lines have no item, so a click on them ends here and still returns
  // true.
  if (item) item->clicks().Offer();
  if (onPluginClick) onPluginClick(id);
  return true;
}

}  // namespace orvane::menulet
