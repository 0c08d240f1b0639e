// The tray on Linux desktops: a StatusNotifierItem with a com.canonical.dbusmenu menu, over
// sd-bus on the session bus. The bus is touched only by the main thread's loop; other
// threads change the icon, tooltip and menu under locks and wake the loop, which sends.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/utf8.h"
#include "menulet/sni_parts.h"
#include "menulet/tray.h"

namespace orvane::menulet {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// The arg0 filter limits the signal to the watcher's own name, so watcherChanged need not compare
// the name it reads.
constexpr const char* kWatcherRule =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";

// The desktop portal's colour scheme: read once a connection is up, then followed by its signal.
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
// A desktop without a portal answers at once; one that hangs gets a short wait.
constexpr std::uint64_t kPortalTimeoutUs = 300'000;

// No session bus yet (or it went away): try again now and then, so the icon shows once it is there.
constexpr auto kReconnectPause = 5s;
// The dbusmenu property that carries why an item failed: the one description an item has.
constexpr const char* kNote = "accessible-desc";
// Lines added in one go make one LayoutUpdated; a burst of them makes hosts drop labels.
constexpr auto kLayoutSettle = 50ms;

// Appends to a message, keeping the first error and skipping everything after it.
class Writer {
 public:
  // Borrows the message. Whoever created it keeps the reference and must outlive the writer.
  explicit Writer(sd_bus_message* m) : m_(m) {}
  // Containers close in reverse order of opening. For an array, contents is the whole element
  // type, as in open('a', "{sv}"); for a struct, entry or variant it is the inner signature alone,
  // as in open('e', "sv").
  Writer& open(char type, const char* contents) {
    if (r_ >= 0) r_ = sd_bus_message_open_container(m_, type, contents);
    return *this;
  }
  Writer& close() {
    if (r_ >= 0) r_ = sd_bus_message_close_container(m_);
    return *this;
  }
  template <class... A>
  Writer& append(const char* types, A... values) {
    // The values go through C varargs, so each must have exactly the type its letter names: "i"
    // needs a 32-bit integer and "b" an int. Strings are copied into the message here, so the
    // c_str() of a temporary is fine.
    if (r_ >= 0) r_ = sd_bus_message_append(m_, types, values...);
    return *this;
  }
  Writer& bytes(const std::vector<unsigned char>& data) {
    if (r_ >= 0) r_ = sd_bus_message_append_array(m_, 'y', data.data(), data.size());
    return *this;
  }
  // The negative errno of the first call that failed, so a caller can build a whole message and
  // check once at the end.
  int result() const { return r_; }

 private:
  sd_bus_message* m_;
  int r_ = 0;
};

// Owns one reference to a message. It starts as null, which unref accepts, so a function may
// return early before the message was made. Copying is deleted because two owners would release
// the same reference twice.
struct Message {
  sd_bus_message* m = nullptr;
  Message() = default;
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  ~Message() { sd_bus_message_unref(m); }
};

// Takes the next argument of the message, an array of strings, so the call order must follow the
// method's signature. The C array and its strings belong to the caller, hence the free of each
// string and then of the list.
Result<std::vector<std::string>> readStrings(sd_bus_message* m) {
  char** strv = nullptr;
  const int r = sd_bus_message_read_strv(m, &strv);
  if (r < 0) return Error{std::strerror(-r)};
  std::vector<std::string> out;
  for (char** s = strv; s != nullptr && *s != nullptr; ++s) {
    out.emplace_back(*s);
    std::free(*s);
  }
  std::free(static_cast<void*>(strv));
  return out;
}

Result<std::vector<std::int32_t>> readIds(sd_bus_message* m) {
  const void* data = nullptr;
  std::size_t size = 0;
  // The data points into the message and is valid only while that lives, so the ids are copied
  // out. The size is in bytes: 12 bytes are 3 ids.
  const int r = sd_bus_message_read_array(m, 'i', &data, &size);
  if (r < 0) return Error{std::strerror(-r)};
  const auto* ids = static_cast<const std::int32_t*>(data);
  return std::vector<std::int32_t>(ids, ids + size / sizeof(std::int32_t));
}

// In dbusmenu an empty list of names asks for every property.
bool wanted(const std::vector<std::string>& names, std::string_view name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// The properties of one menu node; the root (id 0) and submenu lines open their children.
void appendProperties(Writer& w, const MenuLine* line, const std::vector<std::string>& names) {
  // Writes the properties as one a{sv} dictionary. The writer must stand where such a dictionary
  // is expected, as after the id in a node; a null line stands for the root, which has no
  // MenuLine.
  w.open('a', "{sv}");
  if ((line == nullptr || line->submenu) && wanted(names, "children-display")) {
    w.append("{sv}", "children-display", "s", "submenu");
  }
  if (line != nullptr) {
    if (wanted(names, "type")) w.append("{sv}", "type", "s", line->separator ? "separator" : "standard");
    if (!line->separator && wanted(names, "label")) {
      w.append("{sv}", "label", "s", MenuLabel(line->title).c_str());
    }
    // dbusmenu's one description of an item, which screen readers speak; sent when set, or
    // when asked for by name, so that an update can clear it.
    if (!line->separator && wanted(names, kNote) && (!line->note.empty() || !names.empty())) {
      w.append("{sv}", kNote, "s", line->note.c_str());
    }
    if (wanted(names, "enabled")) w.append("{sv}", "enabled", "b", line->disabled ? 0 : 1);
    // An unchecked line leaves both toggle properties out. Nothing has to clear them later,
    // because the lines that can be checked are replaced under new ids when they change.
    if (line->checked && wanted(names, "toggle-type")) w.append("{sv}", "toggle-type", "s", "checkmark");
    if (line->checked && wanted(names, "toggle-state")) w.append("{sv}", "toggle-state", "i", std::int32_t{1});
    if (!line->icon.empty() && wanted(names, "icon-data")) {
      // The entry is opened by hand because the bytes go in as one block; the two closes end the
      // variant and then the entry.
      w.open('e', "sv").append("s", "icon-data").open('v', "ay");
      w.bytes(std::vector<unsigned char>(line->icon.begin(), line->icon.end())).close().close();
    }
    if (wanted(names, "visible")) w.append("{sv}", "visible", "b", 1);
  }
  w.close();
}

// A node of GetLayout and its children down to `depth` levels (-1: all of them).
void appendLayout(Writer& w, const Tray::MenuState& menu, std::int32_t id, const MenuLine* line, std::int32_t depth) {
  // A node is a struct of id, properties and children. D-Bus has no recursive types, so each child
  // is wrapped in a variant that holds the same struct again.
  w.open('r', "ia{sv}av").append("i", id);
  appendProperties(w, line, {});
  w.open('a', "v");
  // At depth 0 the children array is still written, but empty, since the signature demands it.
  if (depth != 0) {
    for (const auto* child : menu.Children(id)) {
      w.open('v', "(ia{sv}av)");
      // A negative depth is passed on unchanged and so has no limit. With depth 1 the children get
      // 0: they are listed, but their own children are not.
      appendLayout(w, menu, child->id, child, depth < 0 ? depth : depth - 1);
      w.close();
    }
  }
  w.close().close();
}

// An empty list gives an empty array, which is how the item says it has no such image.
void appendPixmaps(Writer& w, const std::vector<Pixmap>& pixmaps) {
  w.open('a', "(iiay)");
  for (const auto& p : pixmaps) w.open('r', "iiay").append("ii", p.width, p.height).bytes(p.argb).close();
  w.close();
}

// The setters store the new value, mark it in pending_ under the same lock and wake the loop. The
// loop then sends signals, most of which carry no value, and hosts come back for it through the
// property getters, which read under that lock. The value must therefore be stored no later than
// its mark.
class SniTray final : public Tray {
 public:
  // The process id in the bus name keeps two running trays apart. The eventfd does not block, so
  // neither a full nor an empty counter can hold up a writer or the loop.
  explicit SniTray(std::string id)
      : id_(std::move(id)),
        busName_("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1"),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~SniTray() override {
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    if (wake_ >= 0) ::close(wake_);
  }

  void Run(std::function<void()> onReady) override;
  Result<void> SetIcon(std::span<const unsigned char> ico) override;
  void SetTooltip(const std::string& text) override;
  void SetLabel(const std::string& text) override;
  void SetIconText(const IconText& text) override;
  // Its id 0 names no menu line, since those start at 1; clicks on the icon reach it through
  // activate and not through Click.
  std::shared_ptr<TrayItem> Activation() override { return activation_; }
  bool DarkMode() override;
  // The bus drops our name when the process ends, and the hosts drop the item with it.
  void Remove() override {}

 protected:
  void layoutChanged() override;
  void lineChanged(std::int32_t id) override;

 private:
  // What the loop still has to tell the bus.
  struct Pending {
    bool show = false;  // register with the watcher
    bool icon = false;
    bool tooltip = false;
    bool label = false;
    bool layout = false;
    // Has a meaning only while layout is set.
    Clock::time_point layoutDue{};
    // Ids from lineChanged, each once.
    std::vector<std::int32_t> lines;
  };

  void wake();
  void connect();
  void disconnect();
  void process();
  void send(Clock::time_point now);
  int pollTimeout(Clock::time_point now);
  void registerItem();
  void emit(const char* path, const char* interface, const char* member);
  void emitLinesChanged(const std::vector<std::int32_t>& ids);

  // sd-bus is a C library and calls plain functions, so the handlers are static; self is the
  // `this` that connect passed along with the vtables and matches.
  static int itemProperty(sd_bus* bus, const char*, const char*, const char* property, sd_bus_message* reply,
                          void* self, sd_bus_error*);
  void announce(sd_bus* bus, const char* property, const char* type);
  static int menuProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* self,
                          sd_bus_error*);
  static int ignore(sd_bus_message* m, void*, sd_bus_error*);
  static int activate(sd_bus_message* m, void* self, sd_bus_error*);
  static int getLayout(sd_bus_message* m, void* self, sd_bus_error* error);
  static int getGroupProperties(sd_bus_message* m, void* self, sd_bus_error* error);
  static int getProperty(sd_bus_message* m, void* self, sd_bus_error* error);
  static int event(sd_bus_message* m, void* self, sd_bus_error* error);
  static int eventGroup(sd_bus_message* m, void* self, sd_bus_error* error);
  static int aboutToShow(sd_bus_message* m, void* self, sd_bus_error* error);
  static int aboutToShowGroup(sd_bus_message* m, void* self, sd_bus_error* error);
  static int watcherChanged(sd_bus_message* m, void* self, sd_bus_error*);
  void readColorScheme(sd_bus* bus, const char* method);
  static int colorSchemeRead(sd_bus_message* m, void* self, sd_bus_error*);
  static int colorSchemeReadOld(sd_bus_message* m, void* self, sd_bus_error*);
  static int settingChanged(sd_bus_message* m, void* self, sd_bus_error*);
  void setDark(bool dark);

  // Id 0 is the menu itself, which is valid in requests although no line is stored for it.
  bool known(std::int32_t id) const { return id == 0 || Line(id).has_value(); }

  static const sd_bus_vtable kItemVtable[];
  static const sd_bus_vtable kMenuVtable[];

  const std::string id_;
  const std::string busName_;
  const int wake_;
  const std::shared_ptr<TrayItem> activation_ = std::make_shared<TrayItem>(0);
  // Loop thread only.
  sd_bus* bus_ = nullptr;
  // The earliest moment Run tries the bus again. The default value lies at the clock's epoch, but
  // connect moves it forward before the loop begins.
  Clock::time_point nextConnect_{};

  mutable std::mutex stateMutex_;  // guards what follows
  // Empty when the last bytes given to SetIcon could not be decoded.
  std::vector<Pixmap> icon_;
  IconText iconText_;
  std::vector<Pixmap> textIcon_;  // shown in place of icon_ while it holds any
  std::string tooltip_;
  std::string label_;
  std::string labelGuide_;
  // Set by the first SetIcon and not cleared again. Until then nothing is registered or announced.
  bool visible_ = false;
  Pending pending_;

  std::mutex darkMutex_;  // guards what follows
  std::condition_variable darkKnown_;
  std::optional<bool> dark_;  // none until the first answer (or failure) of the portal
};

// clang-format off
const sd_bus_vtable SniTray::kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", itemProperty, 0, 0),
    SD_BUS_PROPERTY("Status", "s", itemProperty, 0, 0),
    SD_BUS_PROPERTY("WindowId", "i", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", itemProperty, 0, 0),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", itemProperty, 0, 0),
    SD_BUS_PROPERTY("OverlayIconName", "s", itemProperty, 0, 0),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", itemProperty, 0, 0),
    SD_BUS_PROPERTY("AttentionIconName", "s", itemProperty, 0, 0),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", itemProperty, 0, 0),
    SD_BUS_PROPERTY("AttentionMovieName", "s", itemProperty, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", itemProperty, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    // The text beside the icon, and the longest one so far, which panels size it by.
    SD_BUS_PROPERTY("XAyatanaLabel", "s", itemProperty, 0, 0),
    SD_BUS_PROPERTY("XAyatanaLabelGuide", "s", itemProperty, 0, 0),
    // Some hosts call Activate on a left click whatever ItemIsMenu says, and show nothing when
    // it fails: a click on the icon opens the settings page there.
    SD_BUS_METHOD("Activate", "ii", "", activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", ignore, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewMenu", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_SIGNAL("XAyatanaNewLabel", "ss", 0),
    SD_BUS_VTABLE_END};
// clang-format on

const sd_bus_vtable SniTray::kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", menuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", getLayout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", getGroupProperties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", getProperty, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", eventGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", aboutToShow, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", aboutToShowGroup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END};

// ---- threads other than the loop ----

void SniTray::wake() {
  // An eventfd adds up what is written, so three wakes before the loop reads make one wake-up.
  // What changed is therefore kept in pending_ and not in the counter.
  const std::uint64_t one = 1;
  // A full counter already means "wake up"; nothing is lost when this write fails.
  [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
}

Result<void> SniTray::SetIcon(std::span<const unsigned char> ico) {
  // Decoding happens before the lock is taken, so the loop can go on answering property reads
  // meanwhile.
  auto pixmaps = DecodeIco(ico);
  {
    std::lock_guard lock(stateMutex_);
    // Bytes that cannot be decoded clear the images, yet the item is still shown and the loop
    // woken; the error is returned only after that.
    icon_ = pixmaps ? PanelSizes(std::move(*pixmaps)) : std::vector<Pixmap>{};
    pending_.icon = true;
    // Must be tested before visible_ is set. The item is registered by the first call, and later
    // calls lead to NewIcon alone.
    if (!visible_) pending_.show = true;
    visible_ = true;
  }
  wake();
  if (!pixmaps) return Error{pixmaps.error()};
  return {};
}

void SniTray::SetTooltip(const std::string& text) {
  {
    std::lock_guard lock(stateMutex_);
    // The text serves as both ToolTip and Title, so this one flag makes send announce the two.
    tooltip_ = CutText(text);
    pending_.tooltip = true;
  }
  wake();
}

void SniTray::SetLabel(const std::string& original) {
  const std::string text = CutText(original);
  {
    std::lock_guard lock(stateMutex_);
    // Compared after CutText, because label_ holds the cut form.
    if (label_ == text) return;
    label_ = text;
    // The old guide goes in with the new label, so the width carries on from label to label. It is
    // kept when the label becomes empty.
    labelGuide_ = LabelGuide(labelGuide_, text);
    pending_.label = true;
  }
  wake();
}

void SniTray::SetIconText(const IconText& text) {
  {
    std::lock_guard lock(stateMutex_);
    if (iconText_ == text) return;  // a cycle that found the same value changes nothing
  }
  std::vector<Pixmap> drawn;
  // Empty text leaves the list empty, and an empty textIcon_ makes the IconPixmap getter fall back
  // to icon_.
  if (!text.empty()) {
    for (const int size : kTextIconSizes) drawn.push_back(PixmapOf(size, DrawIconText(text, size)));
  }
  {
    // The lock was let go while the images were drawn, so that the loop could answer hosts. Text
    // and images are then stored together.
    std::lock_guard lock(stateMutex_);
    iconText_ = text;
    textIcon_ = std::move(drawn);
    pending_.icon = true;
  }
  wake();
}

void SniTray::layoutChanged() {
  {
    std::lock_guard lock(stateMutex_);
    // Only the first change sets the time, and later ones join it. Changes at 0, 20 and 40 ms give
    // one LayoutUpdated at about 50 ms, and a steady stream of changes cannot put it off for ever.
    if (!pending_.layout) {
      pending_.layout = true;
      pending_.layoutDue = Clock::now() + kLayoutSettle;
    }
  }
  wake();
}

void SniTray::lineChanged(std::int32_t id) {
  {
    std::lock_guard lock(stateMutex_);
    auto& lines = pending_.lines;
    // One entry per line is enough, because emitLinesChanged reads the line's values at the time
    // of sending.
    if (std::find(lines.begin(), lines.end(), id) == lines.end()) lines.push_back(id);
  }
  wake();
}

// The portal's answer to the loop's first question; false where the desktop has no portal or
// none answered in time (without a bus at all, at once).
bool SniTray::DarkMode() {
  // The wait is 2 x 0.3 s + 1 s = 1.6 s: one portal timeout for ReadOne, one for the older Read,
  // and a second to spare. The answer arrives on the loop thread, so a call from there before the
  // first answer would only run out the time.
  std::unique_lock lock(darkMutex_);
  darkKnown_.wait_for(lock, 2 * std::chrono::microseconds(kPortalTimeoutUs) + 1s, [this] { return dark_.has_value(); });
  return dark_.value_or(false);
}

// ---- the loop ----

void SniTray::Run(std::function<void()> onReady) {
  // The first attempt comes before onReady starts. Without a bus it settles the colour question at
  // once, so DarkMode on the new thread does not wait.
  connect();
  try {
    // Detached because Run does not return, so there is no place to join it.
    std::thread(std::move(onReady)).detach();
  } catch (const std::system_error&) {
    // Without a start-up task there is nothing to show; the process stays idle.
  }
  for (;;) {
    Clock::time_point now = Clock::now();
    if (bus_ == nullptr && now >= nextConnect_) connect();
    // Incoming messages come before send, since a handler may add to pending_ (watcherChanged asks
    // for a new registration) and that then goes out in the same turn.
    if (bus_ != nullptr) process();
    // Read again because the handlers may have taken a while. send and pollTimeout share this
    // value, so a layout that send finds not yet due gets a wait that ends at its due time.
    now = Clock::now();
    send(now);

    pollfd fds[2] = {{.fd = wake_, .events = POLLIN, .revents = 0}, {.fd = -1, .events = 0, .revents = 0}};
    nfds_t count = 1;
    if (bus_ != nullptr) {
      // Asked anew in each turn: the events depend on whether sd-bus still has output queued,
      // which send may just have added to.
      const int fd = sd_bus_get_fd(bus_);
      const int events = sd_bus_get_events(bus_);
      if (fd >= 0 && events >= 0) {
        fds[1] = {.fd = fd, .events = static_cast<short>(events), .revents = 0};
        count = 2;
      }
    }
    // Only the eventfd is drained here; traffic on the bus is read by process in the next turn.
    // Without the read, the counter would stay above zero and poll would return at once each time.
    if (::poll(fds, count, pollTimeout(now)) > 0 && (fds[0].revents & POLLIN) != 0) {
      std::uint64_t counter = 0;
      [[maybe_unused]] const auto n = ::read(wake_, &counter, sizeof counter);
    }
  }
}

// The time until the earliest thing that needs the loop: a new connection attempt, a layout signal
// that is settling, or a timeout of sd-bus itself. With none of them the result is -1, and poll
// sleeps until a descriptor is ready.
int SniTray::pollTimeout(Clock::time_point now) {
  std::optional<Clock::time_point> due;
  const auto consider = [&](Clock::time_point t) { due = due ? std::min(*due, t) : t; };
  if (bus_ == nullptr) consider(nextConnect_);
  {
    std::lock_guard lock(stateMutex_);
    if (pending_.layout) consider(pending_.layoutDue);
  }
  if (bus_ != nullptr) {
    // UINT64_MAX means that sd-bus has no deadline. A value of 0 means it has work right now,
    // which lies in the past and becomes a wait of 0.
    std::uint64_t usec = 0;
    // sd-bus counts on CLOCK_MONOTONIC, as steady_clock does here.
    if (sd_bus_get_timeout(bus_, &usec) >= 0 && usec != UINT64_MAX) {
      consider(Clock::time_point(std::chrono::microseconds(usec)));
    }
  }
  if (!due) return -1;
  // Rounded up: 0.4 ms left becomes 1 ms, where rounding down to 0 would make the loop spin until
  // the moment came.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
  // A time already past gives 0. The cap of 60 s only costs an extra turn of the loop, which then
  // works out the rest.
  return static_cast<int>(std::clamp<std::int64_t>(wait, 0, 60'000));
}

void SniTray::connect() {
  // Set before the attempt, so each failing way out below waits 5 s before the next one.
  nextConnect_ = Clock::now() + kReconnectPause;
  sd_bus* bus = nullptr;
  // Without a bus nobody can tell, and a run must not wait for the portal.
  const auto known = [this] {
    std::lock_guard lock(darkMutex_);
    return dark_.has_value();
  };
  if (sd_bus_open_user(&bus) < 0) {
    // An answer from an earlier connection is kept; only a question still open is settled as "not
    // dark", which releases the threads waiting in DarkMode.
    if (!known()) setDark(false);
    return;
  }
  // Both objects are in place before the name is requested, so whoever sees the name appear can
  // read them. No slot is kept, which ties the registrations to the life of the connection.
  int r = sd_bus_add_object_vtable(bus, nullptr, kItemPath, kItemInterface, kItemVtable, this);
  if (r >= 0) r = sd_bus_add_object_vtable(bus, nullptr, kMenuPath, kMenuInterface, kMenuVtable, this);
  if (r >= 0) r = sd_bus_request_name(bus, busName_.c_str(), 0);
  // Before the first registration, so that a watcher starting in between is not missed.
  if (r >= 0) r = sd_bus_add_match_async(bus, nullptr, kWatcherRule, watcherChanged, nullptr, this);
  if (r >= 0) {
    // Subscribed before readColorScheme asks for the value, so a change in between is not missed.
    r = sd_bus_match_signal_async(bus, nullptr, kPortal, kPortalPath, kPortalSettings, "SettingChanged",
                                  settingChanged, nullptr, this);
  }
  // Any failed step gives up the whole connection, and the next attempt starts from nothing. bus_
  // stays null until all steps have succeeded, so the loop does not see a half-prepared bus.
  if (r < 0) {
    sd_bus_flush_close_unref(bus);
    if (!known()) setDark(false);
    return;
  }
  bus_ = bus;
  readColorScheme(bus, "ReadOne");
  std::lock_guard lock(stateMutex_);
  if (visible_) pending_.show = true;  // a new connection: register again
}

void SniTray::readColorScheme(sd_bus* bus, const char* method) {
  // Drops this function's reference at the end; sd-bus holds its own for as long as it needs the
  // queued call.
  Message call;
  int r = sd_bus_message_new_method_call(bus, &call.m, kPortal, kPortalPath, kPortalSettings, method);
  if (r >= 0) r = sd_bus_message_append(call.m, "ss", kAppearance, kColorScheme);
  // The method name also picks the handler: a failed ReadOne leads to a second question with Read,
  // while a failed Read is final.
  const bool first = std::strcmp(method, "ReadOne") == 0;
  // A timeout reaches the handler as an error reply, so each question ends either in setDark or in
  // the second attempt.
  if (r >= 0) r = sd_bus_call_async(bus, nullptr, call.m, first ? colorSchemeRead : colorSchemeReadOld, this, kPortalTimeoutUs);
  // When the call could not even be queued no handler will run, so the answer is settled here.
  if (r < 0) setDark(false);
}

// Called when the connection is already broken or closed, so nothing is flushed. A null bus_ is
// what makes Run count down to a new connect and send drop its work.
void SniTray::disconnect() {
  sd_bus_close_unref(bus_);
  bus_ = nullptr;
  nextConnect_ = Clock::now() + kReconnectPause;
}

void SniTray::process() {
  for (;;) {
    // One call handles at most one message; a positive result means there may be more, and 0 that
    // the queue is done for now. The handlers below run inside this call.
    const int r = sd_bus_process(bus_, nullptr);
    // The connection may have closed although this call succeeded, so both are checked. bus_ is
    // null after disconnect and must not be processed again.
    if (r < 0 || sd_bus_is_open(bus_) <= 0) {
      disconnect();
      return;
    }
    if (r == 0) return;
  }
}

void SniTray::send(Clock::time_point now) {
  // What is due is moved out under the lock and sent after it is released, because the label step
  // takes stateMutex_ again and the mutex is not recursive.
  Pending due;
  {
    std::lock_guard lock(stateMutex_);
    // The dropped flags lose no data, since the values stay in their own members. Registration is
    // asked for again by connect on a new bus, or by the SetIcon that first makes the item
    // visible.
    if (bus_ == nullptr || !visible_) {
      // Hosts read everything afresh once the item is registered.
      pending_ = Pending{};
      return;
    }
    due.show = std::exchange(pending_.show, false);
    due.icon = std::exchange(pending_.icon, false);
    due.tooltip = std::exchange(pending_.tooltip, false);
    due.label = std::exchange(pending_.label, false);
    due.lines = std::exchange(pending_.lines, {});
    // A layout change that is still settling stays in pending_, and pollTimeout brings the loop
    // back when it is due.
    if (pending_.layout && now >= pending_.layoutDue) due.layout = std::exchange(pending_.layout, false);
  }
  if (due.show) registerItem();
  if (due.icon) emit(kItemPath, kItemInterface, "NewIcon");
  if (due.tooltip) {
    // ToolTip and Title are both answered from tooltip_.
    emit(kItemPath, kItemInterface, "NewToolTip");
    emit(kItemPath, kItemInterface, "NewTitle");
  }
  if (due.label) {
    std::string label;
    std::string guide;
    {
      // Label and guide are copied together so that they match. They may already be newer than the
      // change that set the flag, in which case the next turn sends the same pair again.
      std::lock_guard lock(stateMutex_);
      label = label_;
      guide = labelGuide_;
    }
    sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "XAyatanaNewLabel", "ss", label.c_str(), guide.c_str());
    // The tooltip shows the label too.
    if (!due.tooltip) emit(kItemPath, kItemInterface, "NewToolTip");
  }
  if (!due.lines.empty()) emitLinesChanged(due.lines);
  if (due.layout) {
    // Parent 0 tells hosts to read the whole menu again. The revision is that of the moment of
    // sending, and getLayout reports the same number or a later one.
    sd_bus_emit_signal(bus_, kMenuPath, kMenuInterface, "LayoutUpdated", "ui", Menu().revision, std::int32_t{0});
  }
}

void SniTray::registerItem() {
  // No reply wanted: without a watcher the call fails, and a watcher that comes later is
  // seen through NameOwnerChanged.
  sd_bus_call_method_async(bus_, nullptr, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem", nullptr,
                           nullptr, "s", busName_.c_str());
}

void SniTray::emit(const char* path, const char* interface, const char* member) {
  // For signals without arguments, after which a host reads the property itself.
  sd_bus_emit_signal(bus_, path, interface, member, "");
}

// Sends the new values themselves, so that hosts need not ask for changed lines. If the message
// cannot be built, nothing is sent.
void SniTray::emitLinesChanged(const std::vector<std::int32_t>& ids) {
  Message signal;
  if (sd_bus_message_new_signal(bus_, &signal.m, kMenuPath, kMenuInterface, "ItemsPropertiesUpdated") < 0) return;
  Writer w(signal.m);
  // These two are what UpdateItem can change. Because the list is not empty, appendProperties also
  // writes an empty note, which clears the old one in the host.
  const std::vector<std::string> changing{"label", kNote};
  w.open('a', "(ia{sv})");
  for (const auto id : ids) {
    const auto line = Line(id);
    // The line is looked up again here; an id without a line has nothing to report, and a
    // separator has neither label nor note.
    if (!line || line->separator) continue;
    w.open('r', "ia{sv}").append("i", id);
    appendProperties(w, &*line, changing);
    w.close();
  }
  // The second array would name properties that were removed, and stays empty.
  w.close().open('a', "(ias)").close();
  if (w.result() >= 0) sd_bus_send(bus_, signal.m, nullptr);
}

// ---- bus callbacks, on the loop thread ----

int SniTray::itemProperty(sd_bus* bus, const char*, const char*, const char* property, sd_bus_message* reply,
                          void* self, sd_bus_error*) {
  // Answers for all item properties. Each branch must write exactly the type that kItemVtable
  // declares, and the last one writes a string, so a new property of another type needs a branch
  // of its own. The lock is taken only in branches that read changeable state.
  auto& tray = *static_cast<SniTray*>(self);
  const std::string_view name = property;
  // GNOME Shell's host forgets these two when it learns of our name after its first read of
  // the item (we answered fast), reads each again by itself a second later, and drops the
  // item when it holds no copy to compare the answer with: it gets one just before the answer.
  const auto announced = [&](const char* type) {
    // Only a single Get is preceded by the signal, not a GetAll. A null bus marks the call that
    // announce makes itself, which would otherwise announce again without end.
    sd_bus_message* request = bus != nullptr ? sd_bus_get_current_message(bus) : nullptr;
    if (request != nullptr && sd_bus_message_is_method_call(request, "org.freedesktop.DBus.Properties", "Get") > 0) {
      tray.announce(bus, property, type);
    }
  };
  Writer w(reply);
  if (name == "Category") {
    w.append("s", "ApplicationStatus");
  } else if (name == "Id") {
    announced("s");
    w.append("s", tray.id_.c_str());
  } else if (name == "Status") {
    // Constant, because an item that should not be seen yet is simply not registered.
    w.append("s", "Active");
  } else if (name == "WindowId") {
    w.append("i", std::int32_t{0});
  } else if (name == "ItemIsMenu") {
    w.append("b", 1);
  } else if (name == "Menu") {
    announced("o");
    w.append("o", kMenuPath);
  } else if (name == "Title") {
    std::lock_guard lock(tray.stateMutex_);
    w.append("s", tray.tooltip_.c_str());
  } else if (name == "ToolTip") {
    std::lock_guard lock(tray.stateMutex_);
    // The struct is icon name, icon images, title and text. The first two stay empty, the tooltip
    // is the title, and the label is the text below it.
    w.open('r', "sa(iiay)ss").append("s", "").open('a', "(iiay)").close();
    w.append("ss", tray.tooltip_.c_str(), tray.label_.c_str()).close();
  } else if (name == "XAyatanaLabel") {
    std::lock_guard lock(tray.stateMutex_);
    w.append("s", tray.label_.c_str());
  } else if (name == "XAyatanaLabelGuide") {
    std::lock_guard lock(tray.stateMutex_);
    w.append("s", tray.labelGuide_.c_str());
  } else if (name == "IconPixmap") {
    std::lock_guard lock(tray.stateMutex_);
    // Drawn text wins over the icon file's images. This name is tested before the general "Pixmap"
    // ending, which it would match as well.
    appendPixmaps(w, tray.textIcon_.empty() ? tray.icon_ : tray.textIcon_);
  } else if (name.ends_with("Pixmap")) {
    // The overlay and attention images, of which there are none.
    appendPixmaps(w, {});
  } else {
    w.append("s", "");  // the icon, overlay and attention names, and the movie: none
  }
  return w.result();
}

// PropertiesChanged with the one property's value, as its getter writes it.
void SniTray::announce(sd_bus* bus, const char* property, const char* type) {
  Message signal;
  if (sd_bus_message_new_signal(bus, &signal.m, kItemPath, "org.freedesktop.DBus.Properties", "PropertiesChanged") <
      0) {
    return;
  }
  Writer w(signal.m);
  // Leaves the variant open, so that the getter writes the value straight into it. The type must
  // be the one the getter writes for this property.
  w.append("s", kItemInterface).open('a', "{sv}").open('e', "sv").append("s", property).open('v', type);
  // The getter uses a writer of its own, which would not know of an error made by this one.
  if (w.result() < 0) return;
  // Without a bus the getter only writes the value.
  if (itemProperty(nullptr, nullptr, nullptr, property, signal.m, this, nullptr) < 0) return;
  // Closes the variant, the entry and the array, then adds the empty list of properties sent
  // without a value.
  w.close().close().close().open('a', "s").close();
  if (w.result() >= 0) sd_bus_send(bus, signal.m, nullptr);
}

int SniTray::menuProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*,
                          sd_bus_error*) {
  // These values do not depend on the tray's state, so neither self nor a lock is needed.
  const std::string_view name = property;
  Writer w(reply);
  if (name == "Version") {
    w.append("u", std::uint32_t{3});  // 3: hosts use the group methods
  } else if (name == "TextDirection") {
    w.append("s", "ltr");
  } else if (name == "Status") {
    w.append("s", "normal");
  } else {
    // IconThemePath is a list of strings here, unlike the item's property of the same name, which
    // is a single string.
    w.open('a', "s").close();
  }
  return w.result();
}

// An empty reply still tells the host that the call succeeded.
int SniTray::ignore(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

int SniTray::activate(sd_bus_message* m, void* self, sd_bus_error*) {
  // Answer at once; the click goes to its task, and is dropped while that task is busy.
  static_cast<SniTray*>(self)->activation_->clicks().Offer();
  return sd_bus_reply_method_return(m, "");
}

int SniTray::getLayout(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& tray = *static_cast<SniTray*>(self);
  std::int32_t parent = 0;
  std::int32_t depth = 0;
  // The arguments come off the message in the order of the signature "iias", so the filter can be
  // read only after these two.
  int r = sd_bus_message_read(m, "ii", &parent, &depth);
  if (r < 0) return r;
  // Every property goes out whatever the filter: some hosts ask for too few.
  if (auto names = readStrings(m); !names)
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, names.error().c_str());

  // One snapshot serves the whole answer, so the revision and the lines belong together, and the
  // pointers from Find and Children stay valid until it is sent.
  const auto menu = tray.Menu();
  const MenuLine* node = menu.Find(parent);
  // Find also gives null for id 0, which is right for the root: appendProperties takes a null line
  // to mean it.
  if (parent != 0 && node == nullptr) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", parent);
  }
  Message reply;
  if ((r = sd_bus_message_new_method_return(m, &reply.m)) < 0) return r;
  Writer w(reply.m);
  w.append("u", menu.revision);
  appendLayout(w, menu, parent, node, depth);
  if (w.result() < 0) return w.result();
  // With a null bus, sd-bus uses the connection the message belongs to. The reply is built by hand
  // because its size depends on the menu.
  return sd_bus_send(nullptr, reply.m, nullptr);
}

int SniTray::getGroupProperties(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& tray = *static_cast<SniTray*>(self);
  // The ids must be read before the names, as the signature "aias" orders them.
  auto ids = readIds(m);
  if (!ids) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, ids.error().c_str());
  auto names = readStrings(m);
  if (!names) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, names.error().c_str());

  const auto menu = tray.Menu();
  Message reply;
  if (const int r = sd_bus_message_new_method_return(m, &reply.m); r < 0) return r;
  Writer w(reply.m);
  w.open('a', "(ia{sv})");
  const auto add = [&](std::int32_t id, const MenuLine* line) {
    w.open('r', "ia{sv}").append("i", id);
    appendProperties(w, line, *names);
    w.close();
  };
  // No ids means all nodes. The root is added by hand since menu.lines does not contain it; lines
  // inside submenus are there already.
  if (ids->empty()) {
    add(0, nullptr);
    for (const auto& line : menu.lines) add(line.id, &line);
  } else {
    for (const auto id : *ids) {
      if (id == 0) {
        add(0, nullptr);
        continue;
      }
      // An unknown id is left out and does not fail the call, so the other lines asked for still
      // get their answer.
      if (const auto* line = menu.Find(id)) add(id, line);
    }
  }
  w.close();
  if (w.result() < 0) return w.result();
  return sd_bus_send(nullptr, reply.m, nullptr);
}

int SniTray::getProperty(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& tray = *static_cast<SniTray*>(self);
  std::int32_t id = 0;
  const char* name = nullptr;
  // name points into the request, which lives until this handler returns.
  int r = sd_bus_message_read(m, "is", &id, &name);
  if (r < 0) return r;
  const auto line = tray.Line(id);
  // After this check a missing line can only mean the root, and the conditions below rely on that.
  if (id != 0 && !line) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", id);
  const std::string_view property = name;

  Message reply;
  if ((r = sd_bus_message_new_method_return(m, &reply.m)) < 0) return r;
  Writer w(reply.m);
  // Each condition joins the property's name with whether this line has it, so a name that does
  // not apply falls through to the error. toggle-state of an unchecked line, for example, is
  // refused.
  if ((!line || line->submenu) && property == "children-display") {
    w.append("v", "s", "submenu");
  } else if (line && property == "type") {
    w.append("v", "s", line->separator ? "separator" : "standard");
  } else if (line && !line->separator && property == "label") {
    w.append("v", "s", MenuLabel(line->title).c_str());
  } else if (line && !line->separator && property == kNote) {
    w.append("v", "s", line->note.c_str());
  } else if (line && property == "enabled") {
    w.append("v", "b", line->disabled ? 0 : 1);
  } else if (line && property == "visible") {
    w.append("v", "b", 1);
  } else if (line && line->checked && property == "toggle-type") {
    w.append("v", "s", "checkmark");
  } else if (line && line->checked && property == "toggle-state") {
    w.append("v", "i", std::int32_t{1});
  } else {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no property %s", name);
  }
  if (w.result() < 0) return w.result();
  return sd_bus_send(nullptr, reply.m, nullptr);
}

int SniTray::event(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& tray = *static_cast<SniTray*>(self);
  std::int32_t id = 0;
  const char* kind = nullptr;
  std::uint32_t timestamp = 0;
  // Read in three parts because the variant in the middle has no fixed type. The timestamp is read
  // to check the message and is not used further.
  int r = sd_bus_message_read(m, "is", &id, &kind);
  // The data is int32 0 from some hosts and "" from others.
  if (r >= 0) r = sd_bus_message_skip(m, "v");
  if (r >= 0) r = sd_bus_message_read(m, "u", &timestamp);
  if (r < 0) return r;
  if (!tray.known(id)) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", id);
  // Answer first; the click itself goes to the item's task without waiting.
  if (std::string_view(kind) == "clicked" && id != 0) tray.Click(id);
  return sd_bus_reply_method_return(m, "");
}

int SniTray::eventGroup(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& tray = *static_cast<SniTray*>(self);
  // Clicks are collected first and carried out after the whole array has been read, so a malformed
  // message causes none of them.
  std::vector<std::int32_t> clicked;
  std::vector<std::int32_t> unknown;
  std::size_t events = 0;
  int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
  if (r < 0) return r;
  // The result is 0 at the end of the array and negative on an error, which is told apart after
  // the loop.
  while ((r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
    std::int32_t id = 0;
    const char* kind = nullptr;
    std::uint32_t timestamp = 0;
    r = sd_bus_message_read(m, "is", &id, &kind);
    if (r >= 0) r = sd_bus_message_skip(m, "v");
    if (r >= 0) r = sd_bus_message_read(m, "u", &timestamp);
    // The struct must be left before the next one can be entered.
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
    ++events;
    if (!tray.known(id)) {
      unknown.push_back(id);
    } else if (std::string_view(kind) == "clicked" && id != 0) {
      clicked.push_back(id);
    }
  }
  if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
  // Two events that both name unknown ids give an error. If one of the two is known, its click
  // goes through and the other id is returned in the reply. An empty group succeeds with an empty
  // list.
  if (events > 0 && unknown.size() == events) {
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "none of the menu items exists");
  }
  for (const auto id : clicked) tray.Click(id);

  Message reply;
  if ((r = sd_bus_message_new_method_return(m, &reply.m)) < 0) return r;
  // The length is in bytes, so two ids are 8.
  if ((r = sd_bus_message_append_array(reply.m, 'i', unknown.data(), unknown.size() * sizeof(std::int32_t))) < 0) {
    return r;
  }
  return sd_bus_send(nullptr, reply.m, nullptr);
}

int SniTray::aboutToShow(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& tray = *static_cast<SniTray*>(self);
  std::int32_t id = 0;
  if (const int r = sd_bus_message_read(m, "i", &id); r < 0) return r;
  if (!tray.known(id)) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", id);
  // A plugin that runs on opening sends LayoutUpdated once its run has ended.
  if (id == 0) tray.MenuOpening();
  // 0 says that the layout need not be read again before showing. The handler does not wait for a
  // plugin's run, because that would stop the whole loop.
  return sd_bus_reply_method_return(m, "b", 0);
}

int SniTray::aboutToShowGroup(sd_bus_message* m, void* self, sd_bus_error* error) {
  auto& tray = *static_cast<SniTray*>(self);
  auto ids = readIds(m);
  if (!ids) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, ids.error().c_str());
  std::vector<std::int32_t> unknown;
  for (const auto id : *ids) {
    // Unknown ids are reported back in the reply while the others are still handled, and only id 0
    // counts as the menu opening.
    if (!tray.known(id)) unknown.push_back(id);
    if (id == 0) tray.MenuOpening();
  }
  Message reply;
  int r = sd_bus_message_new_method_return(m, &reply.m);
  // The reply has two lists: menus that need an update, left empty as in aboutToShow, and ids that
  // were not found.
  if (r >= 0) r = sd_bus_message_append_array(reply.m, 'i', nullptr, 0);
  if (r >= 0) r = sd_bus_message_append_array(reply.m, 'i', unknown.data(), unknown.size() * sizeof(std::int32_t));
  if (r < 0) return r;
  return sd_bus_send(nullptr, reply.m, nullptr);
}

int SniTray::watcherChanged(sd_bus_message* m, void* self, sd_bus_error*) {
  auto& tray = *static_cast<SniTray*>(self);
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  // Returning 0 on a message that cannot be read just ignores it; a match handler has no reply to
  // give.
  if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
  // An empty new owner means that the watcher has gone, so there is nobody to register with until
  // it returns.
  if (newOwner == nullptr || newOwner[0] == '\0') return 0;
  std::lock_guard lock(tray.stateMutex_);
  // No wake is needed: this runs inside process, and send follows in the same turn of the loop.
  // Before the first SetIcon there is nothing to register.
  if (tray.visible_) tray.pending_.show = true;
  return 0;
}

// A colour-scheme value as the portal gives it, v(u), or v(v(u)) from the older Read: 1 is dark.
bool darkScheme(sd_bus_message* m) {
  // Leaves the message's read position inside the variant, so it must be the last thing read. A
  // value that is missing, of another type or other than 1 counts as not dark.
  char type = 0;
  if (sd_bus_message_enter_container(m, 'v', nullptr) <= 0) return false;
  // The older answer has one more variant around the number, which is entered as well; otherwise
  // the read of "u" below would fail.
  if (sd_bus_message_peek_type(m, &type, nullptr) > 0 && type == 'v') sd_bus_message_enter_container(m, 'v', nullptr);
  std::uint32_t scheme = 0;
  return sd_bus_message_read(m, "u", &scheme) > 0 && scheme == 1;
}

void SniTray::setDark(bool dark) {
  {
    std::lock_guard lock(darkMutex_);
    // Also used for failures, since DarkMode waits for any value at all and not for a true one.
    dark_ = dark;
  }
  // All waiters are woken, because several threads may be in DarkMode at once.
  darkKnown_.notify_all();
}

int SniTray::colorSchemeRead(sd_bus_message* m, void* self, sd_bus_error*) {
  auto& tray = *static_cast<SniTray*>(self);
  // Portals before version 2 know only Read.
  if (sd_bus_message_is_method_error(m, nullptr)) {
    // Any error, a timeout included, leads to the second attempt. dark_ stays unset until that one
    // ends, so DarkMode keeps waiting.
    tray.readColorScheme(sd_bus_message_get_bus(m), "Read");
  } else {
    tray.setDark(darkScheme(m));
  }
  return 0;
}

int SniTray::colorSchemeReadOld(sd_bus_message* m, void* self, sd_bus_error*) {
  // The error check comes first, as an error reply carries no colour value to read.
  static_cast<SniTray*>(self)->setDark(!sd_bus_message_is_method_error(m, nullptr) && darkScheme(m));
  return 0;
}

int SniTray::settingChanged(sd_bus_message* m, void* self, sd_bus_error*) {
  const char* group = nullptr;
  const char* key = nullptr;
  // Group and key are read first, which leaves the read position at the value where darkScheme
  // expects it.
  if (sd_bus_message_read(m, "ss", &group, &key) < 0) return 0;
  // The portal sends this signal for other settings as well; those must not touch the stored
  // answer.
  if (std::strcmp(group, kAppearance) != 0 || std::strcmp(key, kColorScheme) != 0) return 0;
  static_cast<SniTray*>(self)->setDark(darkScheme(m));
  return 0;
}

}  // namespace

std::unique_ptr<Tray> MakeSystemTray(const std::string& clientId) {
  // The client id is turned into a valid item Id once, and SniTray keeps it constant, as
  // kItemVtable promises for that property.
  return std::make_unique<SniTray>(ItemId(clientId));
}

}  // namespace orvane::menulet
