// The least a tray process on Linux can weigh: a program that links the same system libraries as
// menulet (C library, sd-bus, libpng) and nothing of C++'s, opens the session bus and waits on it.
// Its resident memory is the floor under menulet's figure.
#include <png.h>
#include <systemd/sd-bus.h>

#include <cstdint>

int main() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return 1;
  for (;;) {
    if (sd_bus_process(bus, nullptr) < 0 || sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
  }
}
