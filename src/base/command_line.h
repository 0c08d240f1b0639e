#pragma once
// How a command text is cut into a program and its arguments: at every single space and by no
// quoting rules, so two spaces give an empty argument and a quote is an ordinary character.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

using ProgramAndArguments = std::pair<std::string, std::vector<std::string>>;

// Continues the last of `pieces` (there is always one) with `text`, starting a new piece at
// every space.
inline void CutAtSpaces(std::string_view text, std::vector<std::string>& pieces) {
  for (;;) {
    const std::size_t space = text.find(' ');
    pieces.back().append(text.substr(0, space));
    if (space == std::string_view::npos) return;
    pieces.emplace_back();
    text.remove_prefix(space + 1);
  }
}

// The first piece is the program, the others its arguments.
inline ProgramAndArguments FromPieces(std::vector<std::string> pieces) {
  std::string program = std::move(pieces.front());
  pieces.erase(pieces.begin());
  return {std::move(program), std::move(pieces)};
}

}  // namespace orvane
