#pragma once
// A tray menu as plain data, line by line, before anything is drawn or started: what both trays
// draw, whether the lines come from a host's entries or from a plugin's output.

#include <string>
#include <variant>
#include <vector>

#include "common/model.h"

namespace orvane {

struct SeparatorLine {
  bool operator==(const SeparatorLine&) const = default;
};
// A line that only shows its text.
struct TextLine {
  bool operator==(const TextLine&) const = default;
};
struct OpenSettings {
  bool operator==(const OpenSettings&) const = default;
};
struct OpenUrl {
  std::string location;
  bool operator==(const OpenUrl&) const = default;
};
struct OpenFolder {
  std::string location;
  bool operator==(const OpenFolder&) const = default;
};
struct RunCommand {
  std::string program;
  std::vector<std::string> args;
  bool inTerminal = false;  // started in a terminal window, for programs that talk to the user
  bool operator==(const RunCommand&) const = default;
};
struct ApiDriven {
  ApiGetData data;
};
struct PlannedLine;
struct SubmenuLine {
  std::vector<PlannedLine> lines;
};

using LineAction =
    std::variant<SeparatorLine, TextLine, OpenSettings, OpenUrl, OpenFolder, RunCommand, ApiDriven, SubmenuLine>;

// A picture beside a line's text, or the tray's icon.
struct LineImage {
  std::string png;  // the PNG file's bytes; empty for none
  // Black and clear pixels only, meant to be tinted like the system's own symbols.
  bool isTemplate = false;
  bool operator==(const LineImage&) const = default;
};

// How a plugin asks its text to look; kept for trays that can draw it, ignored by the others.
struct LineLook {
  std::string color;  // "red", "#ff0000"
  std::string font;
  std::string size;  // in points, as the plugin wrote it
  std::string key;   // a shortcut such as "CmdOrCtrl+shift+k"
  bool operator==(const LineLook&) const = default;
};

struct PlannedLine {
  std::string title;
  LineAction action;
  bool inPanel = false;  // its live title is the text beside the icon
  // What only plugin lines set; the defaults are how a host's own entries show.
  bool disabled = false;
  bool checked = false;
  bool refreshAfter = false;  // a click runs the plugin again, after the line's own action
  LineImage image{};
  LineLook look{};
};

// How many submenus deep the tray goes. The server allows 3, but a hand-edited file or a
// plugin may nest further, and planning and drawing recurse.
inline constexpr int kMaxSubmenuDepth = 16;

}  // namespace orvane
