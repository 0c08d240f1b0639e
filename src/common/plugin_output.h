#pragma once
// What a plugin prints, read into the lines both trays draw. The format is the one the menu-bar
// plugin tools read, so that their plugins run here as they are:
//
//   Panel text | color=red          lines before the first "---" are titles
//   ---                             a separator
//   Open site | href=https://x.org  TEXT | key=value key2="two words" key3='x'
//   Parent
//   --Child | bash=/bin/echo param1=hi terminal=true
//   ----                            a separator inside Parent
//   ----Grandchild                  two dashes per level of nesting

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/menu_lines.h"

namespace orvane {

struct PluginTitle {
  std::string text;
  LineImage image;  // the tray's icon while this title shows; none keeps the host's own
  LineLook look;
};

struct PluginMenu {
  // The texts of the panel, taking turns every 5 s; none when the output has none.
  std::vector<PluginTitle> titles;
  // The plugin's menu, then a separator and `RefreshLine()`.
  std::vector<PlannedLine> lines;
};

// Lines read of one output, titles and menu lines each; the rest is left out. A 1 MiB output
// of short lines would otherwise plan half a million lines, some 300 MB.
inline constexpr std::size_t kMaxPluginLines = 2000;

// Reads one complete output. Nothing fails: keys it does not know are ignored, a line shows as
// text unless it says otherwise, and bytes that are no UTF-8 show as U+FFFD.
PluginMenu ReadPluginOutput(std::string_view output);

// "Refresh": runs the plugin again. It ends every plugin's menu, a failed run's too.
PlannedLine RefreshLine();

}  // namespace orvane
