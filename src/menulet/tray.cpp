#include "menulet/tray.h"

namespace orvane::menulet {

void ClickQueue::Wait() {
  std::unique_lock lock(mutex_);
  ++waiting_;
  arrived_.wait(lock, [this] { return handed_ > 0; });
  --handed_;
  --waiting_;
}

bool ClickQueue::Offer() {
  std::lock_guard lock(mutex_);
  if (waiting_ - handed_ <= 0) return false;
  ++handed_;
  arrived_.notify_one();
  return true;
}

std::int32_t Tray::addLine(MenuLine line, std::shared_ptr<TrayItem>* item) {
  std::int32_t id = 0;
  {
    std::lock_guard lock(menuMutex_);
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
  {
    std::lock_guard lock(menuMutex_);
    auto& line = lines_.at(static_cast<std::size_t>(item.id() - 1));
    // Hosts re-read what we announce; an unchanged line is not worth a message.
    if (line.title == title && line.note == note) return;
    line.title = title;
    line.note = note;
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

Tray::MenuState Tray::Menu() const {
  std::lock_guard lock(menuMutex_);
  return MenuState{.revision = revision_, .lines = lines_};
}

const MenuLine* Tray::MenuState::Find(std::int32_t id) const {
  if (id < 1 || static_cast<std::size_t>(id) > lines.size()) return nullptr;
  return &lines[static_cast<std::size_t>(id - 1)];
}

std::vector<const MenuLine*> Tray::MenuState::Children(std::int32_t parent) const {
  std::vector<const MenuLine*> children;
  for (const auto& line : lines) {
    if (line.parent == parent) children.push_back(&line);
  }
  return children;
}

std::optional<MenuLine> Tray::Line(std::int32_t id) const {
  std::lock_guard lock(menuMutex_);
  if (id < 1 || static_cast<std::size_t>(id) > lines_.size()) return std::nullopt;
  return lines_[static_cast<std::size_t>(id - 1)];
}

bool Tray::Click(std::int32_t id) {
  std::shared_ptr<TrayItem> item;
  {
    std::lock_guard lock(menuMutex_);
    if (id < 1 || static_cast<std::size_t>(id) > lines_.size()) return false;
    item = items_[static_cast<std::size_t>(id - 1)];
  }
  if (item) item->clicks().Offer();
  return true;
}

}  // namespace orvane::menulet
