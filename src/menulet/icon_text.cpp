#include "menulet/icon_text.h"

#include <algorithm>
#include <span>

#include "base/ascii.h"
#include "base/utf8.h"

// The glyphs, rendered by art/render-icon-font.sh (whose art/icon-font.cpp describes the layout).
extern "C" const unsigned char orvane_icon_font[];
extern "C" const unsigned char orvane_icon_font_end[];

namespace orvane::menulet {

namespace {

constexpr char32_t kFailureMark = U'\u26A0';
// Digits less tall than this are no longer read at a glance.
constexpr int kLegibleDigits = 5;
constexpr std::uint32_t kSquare = 0x262626;
constexpr std::uint32_t kFailedSquare = 0xC62828;
constexpr std::uint32_t kInk = 0xFFFFFF;

struct Glyph {
  int advance = 0;
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::size_t offset = 0;  // of its coverage, in bytes
};

// The embedded glyphs, read in place: only the pages of the characters drawn are touched.
class IconFont {
 public:
  IconFont() : bytes_(orvane_icon_font, orvane_icon_font_end) {
    chars_ = u16(4);
    faces_ = u16(6);
  }

  std::optional<std::size_t> index(char32_t c) const {
    std::size_t lo = 0;
    std::size_t hi = chars_;
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      const char32_t at = u32(kHead + 4 * mid);
      if (at == c) return mid;
      if (at < c) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return std::nullopt;
  }

  std::size_t faces() const { return faces_; }
  int faceSize(std::size_t face) const { return bytes_[faceInfo(face)]; }
  int digitHeight(std::size_t face) const { return bytes_[faceInfo(face) + 1]; }

  Glyph glyph(std::size_t face, std::size_t index) const {
    const std::size_t at = records() + 8 * (face * chars_ + index);
    return Glyph{.advance = bytes_[at],
                 .left = static_cast<signed char>(bytes_[at + 1]),
                 .top = static_cast<signed char>(bytes_[at + 2]),
                 .width = bytes_[at + 3],
                 .height = bytes_[at + 4],
                 .offset = bytes_[at + 5] | std::size_t{bytes_[at + 6]} << 8 | std::size_t{bytes_[at + 7]} << 16};
  }

  // The glyph's coverage at one of its pixels, 0 to 255.
  unsigned coverage(const Glyph& g, int x, int y) const {
    const auto i = static_cast<std::size_t>(y * g.width + x);
    const unsigned byte = bytes_[coverageStart() + g.offset + i / 2];
    return (i % 2 == 0 ? byte >> 4 : byte & 0xF) * 17;
  }

 private:
  static constexpr std::size_t kHead = 8;
  unsigned u16(std::size_t at) const { return bytes_[at] | unsigned{bytes_[at + 1]} << 8; }
  char32_t u32(std::size_t at) const { return u16(at) | char32_t{u16(at + 2)} << 16; }
  std::size_t faceInfo(std::size_t face) const { return kHead + 4 * chars_ + 4 * face; }
  std::size_t records() const { return faceInfo(faces_); }
  std::size_t coverageStart() const { return records() + 8 * faces_ * chars_; }

  std::span<const unsigned char> bytes_;
  std::size_t chars_ = 0;
  std::size_t faces_ = 0;
};

const IconFont& font() {
  static const IconFont instance;
  return instance;
}

bool isSpace(char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n'; }

// The characters of UTF-8 text; a byte that starts no valid character stands as one the font lacks.
std::u32string decode(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0) {
      out.push_back(U'\uFFFD');
      text.remove_prefix(1);
      continue;
    }
    constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = static_cast<unsigned char>(text[0]) & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i) c = c << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    out.push_back(c);
    text.remove_prefix(length);
  }
  return out;
}

std::u32string_view trimmed(std::u32string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Left and right edge of the characters' ink with the pen starting at 0; both 0 for no ink.
std::pair<int, int> inkExtent(std::u32string_view chars, std::size_t face) {
  const auto& f = font();
  int pen = 0;
  std::optional<std::pair<int, int>> ink;
  for (const char32_t c : chars) {
    const Glyph g = f.glyph(face, *f.index(c));
    if (g.width > 0) {
      const int left = pen + g.left;
      const int right = left + g.width;
      ink = ink ? std::pair{std::min(ink->first, left), std::max(ink->second, right)} : std::pair{left, right};
    }
    pen += g.advance;
  }
  return ink.value_or(std::pair{0, 0});
}

// Room left and right of the text: none at the smallest sizes, where every pixel counts.
int sideRoom(int size) { return std::max(0, size / 16 - 1); }

// How much of the rounded square covers a pixel, 0 to 255: the corners are quarter circles,
// sampled 4 x 4 times a pixel.
unsigned squareCoverage(int x, int y, int size) {
  const int radius = size * 3 / 16;
  const int cx = std::min(x, size - 1 - x);  // distance from the nearer edge, in pixels
  const int cy = std::min(y, size - 1 - y);
  if (cx >= radius || cy >= radius) return 255;
  // In eighths of a pixel, from the corner's circle centre.
  const int r8 = radius * 8;
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      const int dx = r8 - (cx * 8 + 1 + 2 * sx);
      const int dy = r8 - (cy * 8 + 1 + 2 * sy);
      if (dx * dx + dy * dy <= r8 * r8) ++inside;
    }
  }
  return static_cast<unsigned>(inside * 255 / 16);
}

std::uint32_t mix(std::uint32_t from, std::uint32_t to, unsigned amount) {
  std::uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const unsigned a = from >> shift & 0xFF;
    const unsigned b = to >> shift & 0xFF;
    out |= ((a * (255 - amount) + b * amount + 127) / 255) << shift;
  }
  return out;
}

}  // namespace

IconText IconTextOf(std::string_view panelText) {
  const std::u32string all = decode(panelText);
  std::u32string_view text = trimmed(all);
  IconText out;
  if (!text.empty() && text.front() == kFailureMark && (text.size() == 1 || isSpace(text[1]))) {
    out.failed = true;
    text = trimmed(text.substr(1));
  }
  std::size_t n = 0;
  while (n < text.size() && n < kIconTextLength && font().index(text[n])) ++n;
  out.whole = n == text.size();
  out.chars = std::u32string(trimmed(text.substr(0, n)));
  return out;
}

bool IconTextOn(std::optional<bool> stored, bool pluginHost, std::string_view panelText,
                std::string_view currentDesktop) {
  if (stored) return *stored;
  if (!pluginHost) return false;
  // A list such as "ubuntu:GNOME".
  for (std::size_t start = 0; start <= currentDesktop.size();) {
    const std::size_t end = std::min(currentDesktop.find(':', start), currentDesktop.size());
    if (EqualsIgnoringCase(currentDesktop.substr(start, end - start), "GNOME")) return false;
    start = end + 1;
  }
  return IconTextOf(panelText).whole;
}

IconTextLayout LayOutIconText(const IconText& text, int size) {
  const auto& f = font();
  const int room = size - 2 * sideRoom(size);
  for (std::size_t count = text.chars.size(); count > 0; --count) {
    const std::u32string_view shown = trimmed(std::u32string_view(text.chars).substr(0, count));
    if (shown.size() < count) continue;  // the same text as one character fewer
    for (std::size_t face = f.faces(); face-- > 0;) {
      const int digits = f.digitHeight(face);
      if (digits > size / 2) continue;
      if (digits < kLegibleDigits) break;
      const auto [left, right] = inkExtent(shown, face);
      if (right - left <= room) return {.face = f.faceSize(face), .count = count};
    }
  }
  return {};
}

std::vector<std::uint32_t> DrawIconText(const IconText& text, int size) {
  if (text.empty() || size <= 0) return {};
  const auto& f = font();
  const std::uint32_t square = text.failed ? kFailedSquare : kSquare;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size * size));
  std::vector<unsigned> ink(pixels.size(), 0);

  if (const auto layout = LayOutIconText(text, size); layout.count > 0) {
    std::size_t face = 0;
    while (f.faceSize(face) != layout.face) ++face;
    const std::u32string_view shown = std::u32string_view(text.chars).substr(0, layout.count);
    const auto [left, right] = inkExtent(shown, face);
    // The digits stand in the middle whatever the text, so that a changing value does not jump.
    const int baseline = (size - f.digitHeight(face)) / 2 + f.digitHeight(face);
    int pen = (size - (right - left)) / 2 - left;
    for (const char32_t c : shown) {
      const Glyph g = f.glyph(face, *f.index(c));
      for (int y = 0; y < g.height; ++y) {
        const int py = baseline - g.top + y;
        if (py < 0 || py >= size) continue;
        for (int x = 0; x < g.width; ++x) {
          const int px = pen + g.left + x;
          if (px < 0 || px >= size) continue;
          auto& at = ink[static_cast<std::size_t>(py * size + px)];
          at = std::min(255u, at + f.coverage(g, x, y));
        }
      }
      pen += g.advance;
    }
  }

  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const auto i = static_cast<std::size_t>(y * size + x);
      pixels[i] = squareCoverage(x, y, size) << 24 | mix(square, kInk, ink[i]);
    }
  }
  return pixels;
}

}  // namespace orvane::menulet
