// A StatusNotifierWatcher of the tests' own. It owns the watcher name on the session bus,
// keeps the registered items, drops an item whose bus name goes away, and prints one line per
// event on standard output ("ready", "registered <name>", "unregistered <name>").

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";

std::vector<std::string> gItems;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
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
  return sd_bus_reply_method_return(m, "");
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

int main() {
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
