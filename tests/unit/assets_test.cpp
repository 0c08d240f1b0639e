// The compressed page assets: a member gives its content back, a damaged one gives nothing and
// its route still answers 200 with its type.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "orvane/server/assets.h"
#include "page_assets.h"

namespace orvane::server {
namespace {

// One gzip member of `content`, as `gzip -n` writes it.
std::vector<unsigned char> gzipOf(const std::string& content) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(content.size())) + 32);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string stringOf(const std::vector<unsigned char>& bytes) {
  return GStatic(bytes.data(), bytes.data() + bytes.size()).String();
}

TEST(GStatic, GivesBackTheContentOfItsMember) {
  std::string big;
  // Far beyond the first buffer, with bytes of every value.
  for (std::uint32_t i = 0; i < 3'000'000; ++i) big += static_cast<char>((i * 7919U) % 256U);
  for (const std::string& content : {std::string(), std::string("body { color: red; }\n"), big}) {
    EXPECT_TRUE(stringOf(gzipOf(content)) == content) << content.size() << " bytes";
  }
}

TEST(GStatic, GivesNothingForADamagedMember) {
  const std::vector<unsigned char> whole = gzipOf(std::string(5000, 'x') + "end");
  std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  std::vector<unsigned char> noTrailer(whole.begin(), whole.end() - 4);
  std::vector<unsigned char> badChecksum = whole;
  badChecksum[badChecksum.size() - 6] ^= 0xFF;
  std::vector<unsigned char> twoMembers = whole;
  twoMembers.insert(twoMembers.end(), whole.begin(), whole.end());
  std::vector<unsigned char> notGzip = {'h', 'e', 'l', 'l', 'o'};
  std::vector<unsigned char> empty;
  for (const auto* bytes : {&cut, &noTrailer, &badChecksum, &twoMembers, &notGzip, &empty}) {
    EXPECT_EQ(stringOf(*bytes), "");
  }
}

TEST(ServeAsset, ADamagedMemberStillAnswers200WithItsType) {
  const std::vector<unsigned char> whole = gzipOf("console.log(1);\n");
  const GStatic damaged(whole.data(), whole.data() + whole.size() - 3);
  httplib::Response res;
  ServeAsset(res, damaged, "text/javascript");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.get_header_value("Content-Type"), "text/javascript");
  EXPECT_EQ(res.body, "");
}

TEST(GeneratedAssets, AreBareGzipMembersOfTheirFiles) {
  for (const GStatic* asset : {&static_generated::Ematerialdesigniconicfontcss, &static_generated::EMaterialDesignIconicFontwoff2,
                               &static_generated::Eicon_512png, &static_generated::Ejquery331js}) {
    const auto bytes = asset->bytes();
    ASSERT_GT(bytes.size(), 18u);
    EXPECT_EQ(bytes[0], 0x1f);
    EXPECT_EQ(bytes[1], 0x8b);
    EXPECT_EQ(bytes[3] & 0x08, 0) << "no file name";
    EXPECT_EQ(bytes[4] | bytes[5] | bytes[6] | bytes[7], 0) << "no time stamp";
  }
  EXPECT_EQ(static_generated::EMaterialDesignIconicFontwoff2.String().substr(0, 4), "wOF2");
  EXPECT_EQ(static_generated::Eicon_512png.String().substr(1, 3), "PNG");
  EXPECT_NE(static_generated::Ejquery331js.String().find("jQuery v3.4.1"), std::string::npos);
}

TEST(PagePaths, AreTheAssetRoutesAndThePagesOwn) {
  for (const char* path : {"/js/jquery331.js", "/fonts/folder.png", "/css/mine.css", "/", "/templates/", "/favicon.png"}) {
    EXPECT_TRUE(IsPagePath(path)) << path;
  }
  for (const char* path : {"/js/jquery.js", "/js/", "/templates", "/tray/1", "/css/mine.css/x", ""}) {
    EXPECT_FALSE(IsPagePath(path)) << path;
  }
}

}  // namespace
}  // namespace orvane::server
