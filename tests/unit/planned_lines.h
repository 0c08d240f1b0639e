#pragma once
// A planned menu as text, one string per line, so that a whole menu compares as a list: what a
// line does, then what only some lines set; a submenu's lines follow it, indented.

#include <string>
#include <variant>
#include <vector>

#include "common/menu_lines.h"

namespace orvane::testing {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

inline std::string Describe(const PlannedLine& line) {
  std::string what = std::visit(
      Overloaded{
          [](const SeparatorLine&) { return std::string("separator"); },
          [](const TextLine&) { return std::string("text"); },
          [](const OpenSettings&) { return std::string("settings"); },
          [](const OpenUrl& u) { return "url " + u.location; },
          [](const OpenFolder& f) { return "folder " + f.location; },
          [](const RunCommand& c) {
            std::string s = "run " + c.program;
            for (const auto& a : c.args) s += " [" + a + "]";
            if (c.inTerminal) s += " in terminal";
            return s;
          },
          [](const ApiDriven& a) { return "api " + a.data.ApiUrl + " every " + std::to_string(a.data.Interval); },
          [](const SubmenuLine&) { return std::string("submenu"); },
      },
      line.action);
  if (line.disabled) what += ", disabled";
  if (line.checked) what += ", checked";
  if (line.refreshAfter) what += ", refresh";
  if (!line.image.png.empty()) what += line.image.isTemplate ? ", template image" : ", image";
  return line.title + " | " + what;
}

inline std::vector<std::string> Describe(const std::vector<PlannedLine>& lines, const std::string& indent = "") {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    out.push_back(indent + Describe(l));
    if (const auto* submenu = std::get_if<SubmenuLine>(&l.action)) {
      const auto inner = Describe(submenu->lines, indent + "  ");
      out.insert(out.end(), inner.begin(), inner.end());
    }
  }
  return out;
}

}  // namespace orvane::testing
