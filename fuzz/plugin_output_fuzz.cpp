// A plugin's output, read into titles and menu lines as the tray process reads every run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/utf8.h"
#include "common/emoji.h"
#include "common/plugin_output.h"

namespace {

using namespace orvane;

// What the trays hand on to D-Bus and Win32: valid UTF-8 on one line, no escape left.
void checkText(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) std::abort();
    const auto c = static_cast<unsigned char>(text.front());
    if ((c < 0x20 && c != '\t') || c == 0x7F) std::abort();
    text.remove_prefix(length);
  }
}

void checkImage(const LineImage& image) {
  if (!image.png.empty() && !image.png.starts_with("\x89PNG\r\n\x1A\n")) std::abort();
}

void checkLines(const std::vector<PlannedLine>& lines, int depth) {
  if (depth > kMaxSubmenuDepth) std::abort();
  for (const auto& line : lines) {
    checkText(line.title);
    checkImage(line.image);
    if (const auto* submenu = std::get_if<SubmenuLine>(&line.action)) {
      // A submenu opens on the lines that made it one.
      if (submenu->lines.empty()) std::abort();
      checkLines(submenu->lines, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const PluginMenu menu = ReadPluginOutput(output);
  for (const auto& title : menu.titles) {
    checkText(title.text);
    checkImage(title.image);
  }
  checkLines(menu.lines, 0);
  if (menu.lines.empty() || menu.lines.back().title != "Refresh") std::abort();

  // Text without a colon holds no code.
  if (output.find(':') == std::string_view::npos && Emojize(output) != output) std::abort();
  return 0;
}
