// The compressed page assets: a member gives its content back, a damaged one gives nothing and
// its route still answers 200 with its type.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "orvane/server/assets.h"

namespace orvane::server {
namespace {

// One gzip member of `content`, as `gzip -n` writes it.
std::vector<unsigned char> gzipOf(const std::string& content) {
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // With room for the worst case, a single deflate() call with Z_FINISH can take all input and
  // return Z_STREAM_END.
  std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(content.size())) + 32);
  // zlib only reads the input; the cast is there because next_in may be declared without const.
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
  // 7919 is odd, so 256 steps in a row give 256 different bytes, zero included. The product wraps
  // around at 32 bits, which does no harm because 256 divides 2^32.
  std::string big;
  // Far beyond the first buffer, with bytes of every value.
  for (std::uint32_t i = 0; i < 3'000'000; ++i) big += static_cast<char>((i * 7919U) % 256U);
  for (const std::string& content : {std::string(), std::string("body { color: red; }\n"), big}) {
    // Compared inside EXPECT_TRUE so that a failure prints the size and not three million bytes.
    EXPECT_TRUE(stringOf(gzipOf(content)) == content) << content.size() << " bytes";
  }
}

TEST(GStatic, GivesNothingForADamagedMember) {
  const std::vector<unsigned char> whole = gzipOf(std::string(5000, 'x') + "end");
  std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  // The trailer is eight bytes, the checksum and then the length. Cutting four removes the length
  // alone, so the data and checksum are still whole and the member must be refused all the same.
  std::vector<unsigned char> noTrailer(whole.begin(), whole.end() - 4);
  std::vector<unsigned char> badChecksum = whole;
  // The checksum fills the places size - 8 to size - 5, so this flips its third byte.
  badChecksum[badChecksum.size() - 6] ^= 0xFF;
  std::vector<unsigned char> twoMembers = whole;
  // The gzip format allows members one after another, but an asset is exactly one, so bytes after
  // the first are damage too.
  twoMembers.insert(twoMembers.end(), whole.begin(), whole.end());
  std::vector<unsigned char> notGzip = {'h', 'e', 'l', 'l', 'o'};
  std::vector<unsigned char> empty;
  for (const auto* bytes : {&cut, &noTrailer, &badChecksum, &twoMembers, &notGzip, &empty}) {
    EXPECT_EQ(stringOf(*bytes), "");
  }
}

TEST(ServeAsset, ADamagedMemberStillAnswers200WithItsType) {
  const std::vector<unsigned char> whole = gzipOf("console.log(1);\n");
  // Three bytes short, the member lacks part of its length field.
  const GStatic damaged(whole.data(), whole.data() + whole.size() - 3);
  httplib::Response res;
  ServeAsset(res, damaged, "text/javascript");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.get_header_value("Content-Type"), "text/javascript");
  EXPECT_EQ(res.body, "");
}

// The asset of `route` in the generated table; fails the test when there is none.
const GStatic& assetAt(std::string_view route) {
  for (const PageAsset& asset : PageAssets()) {
    if (asset.route == route) return asset.content;
  }
  // This marks the test as failed without stopping it, so a caller goes on with the empty asset.
  // That one is static because a reference to it is returned.
  ADD_FAILURE() << "no asset " << route;
  static const GStatic none(nullptr, nullptr);
  return none;
}

TEST(GeneratedAssets, AreBareGzipMembersOfTheirFiles) {
  for (const char* route : {"/css/material-design-iconic-font.css", "/fonts/Material-Design-Iconic-Font.woff2",
                            "/fonts/icon_512.png", "/js/jquery331.js", "/js/main.js"}) {
    const auto bytes = assetAt(route).bytes();
    // Ten bytes of header and eight of trailer make 18, so a real member is longer. Stopping here
    // also keeps the indexing below within bounds.
    ASSERT_GT(bytes.size(), 18u) << route;
    EXPECT_EQ(bytes[0], 0x1f);
    EXPECT_EQ(bytes[1], 0x8b);
    // Byte 3 holds the flags, where 0x08 announces a file name; bytes 4 to 7 hold the time.
    // Without both, the bytes do not depend on where or when the file was packed.
    EXPECT_EQ(bytes[3] & 0x08, 0) << "no file name";
    EXPECT_EQ(bytes[4] | bytes[5] | bytes[6] | bytes[7], 0) << "no time stamp";
  }
  EXPECT_EQ(assetAt("/fonts/Material-Design-Iconic-Font.woff2").String().substr(0, 4), "wOF2");
  // A PNG file starts with the byte 89, so its name begins at offset 1.
  EXPECT_EQ(assetAt("/fonts/icon_512.png").String().substr(1, 3), "PNG");
  EXPECT_NE(assetAt("/js/jquery331.js").String().find("jQuery v3.7.1"), std::string::npos);
}

TEST(GeneratedAssets, ServeScriptsAsJavaScriptAndEachRouteOnce) {
  std::set<std::string_view> routes;
  for (const PageAsset& asset : PageAssets()) {
    // insert() reports false in second when the route is already there.
    EXPECT_TRUE(routes.insert(asset.route).second) << asset.route;
    if (asset.route.ends_with(".js")) {
      EXPECT_STREQ(asset.type, "text/javascript") << asset.route;
    }
  }
}

// Paths must match in full: "/templates/" counts but "/templates" does not, and neither a bare
// folder such as "/js/" nor a longer path such as "/css/mine.css/x" is let in.
TEST(PagePaths, AreTheAssetRoutesAndThePagesOwn) {
  for (const char* path : {"/js/jquery331.js", "/js/main.js", "/fonts/folder.png", "/css/mine.css", "/", "/templates/", "/favicon.png"}) {
    EXPECT_TRUE(IsPagePath(path)) << path;
  }
  for (const char* path : {"/js/jquery.js", "/js/", "/templates", "/tray/1", "/css/mine.css/x", ""}) {
    EXPECT_FALSE(IsPagePath(path)) << path;
  }
}

}  // namespace
}  // namespace orvane::server
