// Renders the glyphs the tray icon draws its text with into src/menulet/icon_font.bin (see
// render-icon-font.sh). Little-endian throughout:
//   "OVF1", u16 characters, u16 faces
//   u32 code point of each character, ascending
//   per face: u8 pixel size, u8 height of the digits above the baseline, u16 0
//   per face, per character: u8 advance, i8 left, i8 top, u8 width, u8 height, u24 offset
//   coverage in 16 steps, two pixels a byte (the first in the high half), each glyph's rows top
//   to bottom from its offset in bytes
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// Sizes small enough for four characters in a 16 px icon up to a 48 px icon's: kept few, since a
// tray process that draws holds the pages it reads.
constexpr int kFaces[] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 25};

std::vector<std::uint32_t> characters() {
  std::vector<std::uint32_t> chars;
  for (std::uint32_t c = 0x20; c <= 0x7E; ++c) chars.push_back(c);
  // Signs that values carry beside their digits.
  for (std::uint32_t c : {0xA0u, 0xA3u, 0xA5u, 0xB0u, 0xB1u, 0xB2u, 0xB3u, 0xB5u, 0xB7u, 0xD7u, 0xF7u, 0x20ACu, 0x2190u,
                          0x2191u, 0x2192u, 0x2193u, 0x2212u}) {
    chars.push_back(c);
  }
  std::sort(chars.begin(), chars.end());
  return chars;
}

void put16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>(v >> 8 & 0xFF));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icon-font <font.ttf> <out.bin>\n");
    return 2;
  }
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0) {
    std::fprintf(stderr, "icon-font: cannot open %s\n", argv[1]);
    return 1;
  }
  const auto chars = characters();
  std::vector<unsigned char> head{'O', 'V', 'F', '1'};
  put16(head, static_cast<unsigned>(chars.size()));
  put16(head, static_cast<unsigned>(std::size(kFaces)));
  for (auto c : chars) {
    put16(head, c & 0xFFFF);
    put16(head, c >> 16);
  }
  std::vector<unsigned char> records;
  std::vector<unsigned char> coverage;
  for (int size : kFaces) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
    if (FT_Load_Char(face, '0', FT_LOAD_RENDER) != 0) return 1;
    head.push_back(static_cast<unsigned char>(size));
    head.push_back(static_cast<unsigned char>(face->glyph->bitmap_top));
    put16(head, 0);
    for (auto c : chars) {
      if (FT_Get_Char_Index(face, c) == 0) {
        std::fprintf(stderr, "icon-font: the font lacks U+%04X\n", c);
        return 1;
      }
      if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) return 1;
      const FT_GlyphSlot g = face->glyph;
      const auto& b = g->bitmap;
      const std::size_t offset = coverage.size();
      records.push_back(static_cast<unsigned char>(g->advance.x >> 6));
      records.push_back(static_cast<unsigned char>(static_cast<signed char>(g->bitmap_left)));
      records.push_back(static_cast<unsigned char>(static_cast<signed char>(g->bitmap_top)));
      records.push_back(static_cast<unsigned char>(b.width));
      records.push_back(static_cast<unsigned char>(b.rows));
      for (int shift : {0, 8, 16}) records.push_back(static_cast<unsigned char>(offset >> shift & 0xFF));
      std::vector<unsigned char> steps;
      for (unsigned row = 0; row < b.rows; ++row) {
        const unsigned char* line = b.buffer + static_cast<std::ptrdiff_t>(row) * b.pitch;
        for (unsigned x = 0; x < b.width; ++x) steps.push_back(static_cast<unsigned char>((line[x] + 8) / 17));
      }
      if (steps.size() % 2 != 0) steps.push_back(0);
      for (std::size_t i = 0; i < steps.size(); i += 2) {
        coverage.push_back(static_cast<unsigned char>(steps[i] << 4 | steps[i + 1]));
      }
    }
  }
  std::ofstream out(argv[2], std::ios::binary);
  for (const auto* part : {&head, &records, &coverage}) {
    out.write(reinterpret_cast<const char*>(part->data()), static_cast<std::streamsize>(part->size()));
  }
  std::printf("%zu characters, %zu faces, %zu bytes\n", chars.size(), std::size(kFaces),
              head.size() + records.size() + coverage.size());
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return out ? 0 : 1;
}
