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

std::shared_ptr<TrayItem> Tray::AddItem(const std::string& title) {
  std::shared_ptr<TrayItem> item;
  {
    std::lock_guard lock(menuMutex_);
    const auto id = static_cast<std::int32_t>(lines_.size() + 1);
    item = std::make_shared<TrayItem>(id);
    lines_.push_back(MenuLine{.id = id, .separator = false, .title = title, .note = {}});
    items_.push_back(item);
    ++revision_;
  }
  layoutChanged();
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

void Tray::AddSeparator() {
  {
    std::lock_guard lock(menuMutex_);
    const auto id = static_cast<std::int32_t>(lines_.size() + 1);
    lines_.push_back(MenuLine{.id = id, .separator = true, .title = {}, .note = {}});
    items_.push_back(nullptr);
    ++revision_;
  }
  layoutChanged();
}

Tray::MenuState Tray::Menu() const {
  std::lock_guard lock(menuMutex_);
  return MenuState{.revision = revision_, .lines = lines_};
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
