// The desktop portal's colour scheme, as the tests set it: owns the portal's name on the session
// bus and answers ReadOne and Read for org.freedesktop.appearance color-scheme with the scheme
// given as its argument (1 is dark). A call of Change(u) sets another and sends SettingChanged,
// as a desktop does when its user switches. Prints "ready" once it owns the name.

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

std::uint32_t gScheme = 0;

bool asked(sd_bus_message* m) {
  const char* group = nullptr;
  const char* key = nullptr;
  return sd_bus_message_read(m, "ss", &group, &key) >= 0 && std::strcmp(group, "org.freedesktop.appearance") == 0 &&
         std::strcmp(key, "color-scheme") == 0;
}

int readOne(sd_bus_message* m, void*, sd_bus_error* error) {
  if (!asked(m)) return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "unknown setting");
  return sd_bus_reply_method_return(m, "v", "u", gScheme);
}

int read(sd_bus_message* m, void*, sd_bus_error* error) {
  if (!asked(m)) return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "unknown setting");
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_return(m, &reply);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "v");
  if (r >= 0) r = sd_bus_message_append(reply, "v", "u", gScheme);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

int change(sd_bus_message* m, void*, sd_bus_error*) {
  int r = sd_bus_message_read(m, "u", &gScheme);
  if (r >= 0) {
    r = sd_bus_emit_signal(sd_bus_message_get_bus(m), kPath, kInterface, "SettingChanged", "ssv",
                           "org.freedesktop.appearance", "color-scheme", "u", gScheme);
  }
  if (r < 0) return r;
  return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ReadOne", "ss", "v", readOne, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Read", "ss", "v", read, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Change", "u", "", change, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) gScheme = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  if (sd_bus_add_object_vtable(bus, nullptr, kPath, kInterface, kVtable, nullptr) < 0) return 1;
  if (sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 1;
    if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}
