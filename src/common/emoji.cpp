/*
 * Finds codes by binary search in the sorted table and replaces them in one left-to-right pass,
 * copying the text between them unchanged.
 */
#include "common/emoji.h"

#include <algorithm>

namespace orvane {

std::string_view EmojiFor(std::string_view name) {
  const auto codes = EmojiCodes();
  const auto found = std::lower_bound(codes.begin(), codes.end(), name,
                                      [](const EmojiCode& code, std::string_view n) { return code.name < n; });
  // The search gives the first name not less than the one sought, which may be a different name.
  if (found == codes.end() || found->name != name) return {};
  return found->emoji;
}

std::string Emojize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Text before `done` is already dealt with; an unknown code leaves it alone, so a later append
  // copies that text.
  std::size_t done = 0;
  for (std::size_t open = text.find(':'); open != std::string_view::npos;) {
    const std::size_t close = text.find(':', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view emoji = EmojiFor(text.substr(open + 1, close - open - 1));
    if (emoji.empty()) {
      // "10:30:45": the closing colon may open the next code.
      open = close;
      continue;
    }
    out.append(text.substr(done, open - done)).append(emoji);
    done = close + 1;
    open = text.find(':', done);
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace orvane
