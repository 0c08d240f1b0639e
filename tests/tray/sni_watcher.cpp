// A StatusNotifierWatcher of the tests' own. It owns the watcher name on the session bus,
// keeps the registered items, drops an item whose bus name goes away, and prints one line per
// event on standard output ("ready", "registered <name>", "unregistered <name>").
//
// With --read it reads each item as a host does, on a connection of its own, the moment it has
// answered the registration: GetAll on the item, GetLayout on its menu, then Id and Menu each
// by itself, as a host that lost its copies of them does. It prints "read <JSON>": the item's
// name, its properties (images as their count, the tooltip as its text), the menu's top-level
// lines, which of Id and Menu came in PropertiesChanged before the answer to reading it, and
// the error of a call that failed.

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";

std::vector<std::string> gItems;
sd_bus* gHost = nullptr;  // with --read

using Json = nlohmann::json;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Reads what `m` holds at its position, keeping the first error and skipping the rest.
class Reader {
 public:
  explicit Reader(sd_bus_message* m) : m_(m) {}
  bool enter(char type, const char* contents) { return ok(sd_bus_message_enter_container(m_, type, contents)); }
  void exit() { ok(sd_bus_message_exit_container(m_)); }
  void skip(const char* types) { ok(sd_bus_message_skip(m_, types)); }
  std::string text(char type) {
    const char* s = nullptr;
    return ok(sd_bus_message_read_basic(m_, type, &s)) && s != nullptr ? s : "";
  }
  template <class T>
  T basic(char type) {
    T value{};
    ok(sd_bus_message_read_basic(m_, type, &value));
    return value;
  }
  // The type held by the variant that comes next.
  std::string variantType() {
    char type = 0;
    const char* contents = nullptr;
    return ok(sd_bus_message_peek_type(m_, &type, &contents)) && contents != nullptr ? contents : "";
  }
  // A variant's value as JSON: strings, numbers and booleans as they are, an image list as its
  // count of images, the tooltip as its text.
  Json value() {
    const std::string type = variantType();
    if (!enter('v', type.c_str())) return nullptr;
    Json out;
    if (type == "s" || type == "o") {
      out = text(type[0]);
    } else if (type == "b") {
      out = basic<int>('b') != 0;
    } else if (type == "i") {
      out = basic<std::int32_t>('i');
    } else if (type == "u") {
      out = basic<std::uint32_t>('u');
    } else if (type == "a(iiay)") {
      out = images();
    } else if (type == "(sa(iiay)ss)") {
      enter('r', "sa(iiay)ss");
      skip("sa(iiay)");
      out = text('s');
      skip("s");
      exit();
    } else {
      skip(type.c_str());
      out = "<" + type + ">";
    }
    exit();
    return out;
  }
  int images() {
    int count = 0;
    if (!enter('a', "(iiay)")) return 0;
    while (enter('r', "iiay")) {
      skip("iiay");
      exit();
      ++count;
    }
    exit();
    return count;
  }
  // a{sv} as an object.
  Json properties() {
    Json out = Json::object();
    if (!enter('a', "{sv}")) return out;
    while (enter('e', "sv")) {
      const std::string name = text('s');
      out[name] = value();
      exit();
    }
    exit();
    return out;
  }
  bool failed() const { return r_ < 0; }

 private:
  // False at the end of a container, and after an error.
  bool ok(int r) {
    if (r_ >= 0 && r < 0) r_ = r;
    return r_ >= 0 && r > 0;
  }
  sd_bus_message* m_;
  int r_ = 0;
};

// Id and Menu read each by itself, and which of them the item announced before answering.
struct Rereading {
  std::vector<std::string> announced;
  Json before = Json::array();
  int waiting = 0;
};
struct Question {
  Rereading* reading;
  const char* property;
};

int changed(sd_bus_message* m, void* data, sd_bus_error*) {
  auto& reading = *static_cast<Rereading*>(data);
  Reader read(m);
  read.skip("s");
  const Json properties = read.properties();
  for (const auto& [name, value] : properties.items()) reading.announced.push_back(name);
  return 0;
}

int answered(sd_bus_message* m, void* data, sd_bus_error*) {
  const auto& question = *static_cast<Question*>(data);
  auto& reading = *question.reading;
  --reading.waiting;
  const auto& seen = reading.announced;
  if (sd_bus_message_is_method_error(m, nullptr) == 0 &&
      std::find(seen.begin(), seen.end(), question.property) != seen.end()) {
    reading.before.push_back(question.property);
  }
  return 0;
}

Json rereadAlone(sd_bus* host, const std::string& item) {
  Rereading reading;
  sd_bus_slot* match = nullptr;
  if (sd_bus_match_signal(host, &match, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                          "PropertiesChanged", changed, &reading) < 0) {
    return "no match";
  }
  Question questions[] = {{&reading, "Id"}, {&reading, "Menu"}};
  for (auto& q : questions) {
    if (sd_bus_call_method_async(host, nullptr, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                                 "Get", answered, &q, "ss", "org.kde.StatusNotifierItem", q.property) >= 0) {
      ++reading.waiting;
    }
  }
  while (reading.waiting > 0) {
    const int r = sd_bus_process(host, nullptr);
    if (r < 0 || (r == 0 && sd_bus_wait(host, 5'000'000) <= 0)) break;
  }
  sd_bus_slot_unref(match);
  return reading.before;
}

Json readItem(sd_bus* bus, const std::string& item) {
  Json out = {{"item", item}};
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(bus, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll", &error,
                         &reply, "s", "org.kde.StatusNotifierItem") < 0) {
    out["error"] = std::string("GetAll: ") + (error.message != nullptr ? error.message : "failed");
  } else {
    Reader read(reply);
    out["properties"] = read.properties();
    if (read.failed()) out["error"] = "GetAll: unreadable answer";
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  reply = nullptr;

  const std::string menu = out.contains("properties") && out["properties"].value("Menu", Json()).is_string()
                               ? out["properties"]["Menu"].get<std::string>()
                               : "/MenuBar";
  if (sd_bus_call_method(bus, item.c_str(), menu.c_str(), "com.canonical.dbusmenu", "GetLayout", &error, &reply, "iias",
                         0, -1, 0) < 0) {
    out["error"] = std::string("GetLayout: ") + (error.message != nullptr ? error.message : "failed");
  } else {
    Reader read(reply);
    Json lines = Json::array();
    read.skip("u");
    read.enter('r', "ia{sv}av");
    read.skip("ia{sv}");
    read.enter('a', "v");
    while (read.enter('v', "(ia{sv}av)")) {
      read.enter('r', "ia{sv}av");
      read.skip("i");
      const Json props = read.properties();
      lines.push_back(props.value("type", Json("standard")) == "separator" ? Json("-") : props.value("label", Json()));
      read.skip("av");
      read.exit();
      read.exit();
    }
    out["menu"] = std::move(lines);
    if (read.failed()) out["error"] = "GetLayout: unreadable answer";
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  out["announced"] = rereadAlone(bus, item);
  return out;
}

int registerItem(sd_bus_message* m, void*, sd_bus_error*) {
  const char* service = nullptr;
  if (int r = sd_bus_message_read(m, "s", &service); r < 0) return r;
  // Hosts accept an object path too, meaning the caller's own connection.
  std::string item = service[0] == '/' ? std::string(sd_bus_message_get_sender(m)) : std::string(service);
  if (std::find(gItems.begin(), gItems.end(), item) == gItems.end()) {
    gItems.push_back(item);
    sd_bus_emit_signal(sd_bus_message_get_bus(m), kPath, kName, "StatusNotifierItemRegistered", "s", item.c_str());
  }
  say("registered " + item);
  const int r = sd_bus_reply_method_return(m, "");
  if (r >= 0 && gHost != nullptr) say("read " + readItem(gHost, item).dump());
  return r;
}

int registerHost(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

int property(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply, void*, sd_bus_error*) {
  if (std::strcmp(name, "RegisteredStatusNotifierItems") == 0) {
    int r = sd_bus_message_open_container(reply, 'a', "s");
    for (const auto& item : gItems) {
      if (r >= 0) r = sd_bus_message_append(reply, "s", item.c_str());
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
  }
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return sd_bus_message_append(reply, "b", 1);
  return sd_bus_message_append(reply, "i", 0);
}

int ownerChanged(sd_bus_message* m, void*, sd_bus_error*) {
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (sd_bus_message_read(m, "sss", &name, &oldOwner, &newOwner) < 0 || newOwner[0] != '\0') return 0;
  const auto found = std::find(gItems.begin(), gItems.end(), name);
  if (found == gItems.end()) return 0;
  gItems.erase(found);
  sd_bus_emit_signal(sd_bus_message_get_bus(m), kPath, kName, "StatusNotifierItemUnregistered", "s", name);
  say(std::string("unregistered ") + name);
  return 0;
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", registerHost, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", property, 0, 0),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", property, 0, 0),
    SD_BUS_PROPERTY("ProtocolVersion", "i", property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_SIGNAL("StatusNotifierHostUnregistered", "", 0),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--read") == 0 && sd_bus_open_user(&gHost) < 0) return 1;
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  if (sd_bus_add_object_vtable(bus, nullptr, kPath, kName, kVtable, nullptr) < 0) return 1;
  if (sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "NameOwnerChanged", ownerChanged, nullptr) < 0) {
    return 1;
  }
  if (sd_bus_request_name(bus, kName, 0) < 0) return 1;
  say("ready");
  for (;;) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    if (r > 0) continue;
    if (sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}
