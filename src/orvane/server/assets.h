#pragma once
// The settings page, carried inside the program: the build compresses every asset file into
// one gzip member and generates the table of them (cmake/page_assets.cmake, from the asset list
// in CMakeLists.txt); the index page and the two page templates are plain texts.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <httplib.h>

namespace orvane::server {

// One gzip member whose content is one asset file.
class GStatic {
 public:
  constexpr GStatic(const unsigned char* begin, const unsigned char* end) : begin_(begin), end_(end) {}
  // The decompressed content; empty when the member is damaged or cut short.
  std::string String() const;
  std::span<const unsigned char> bytes() const { return {begin_, end_}; }

 private:
  const unsigned char* begin_;
  const unsigned char* end_;
};

// Status 200 with the asset's type and content. Decompressed for every request: browsers that
// cannot take gzip get the same bytes, and the image holds the assets only once.
void ServeAsset(httplib::Response& res, const GStatic& asset, const char* contentType);

// A route pattern that matches exactly `path` (routes are regular expressions).
std::string LiteralPattern(std::string_view path);

// One asset file: its route, its content and the type it is served with.
struct PageAsset {
  std::string_view route;
  GStatic content;
  const char* type;
};

// Made by the build: every asset file, in the order of the asset list.
std::span<const PageAsset> PageAssets();

// Every route of the page, each GET: the asset routes, /favicon.png, / and /templates/.
void RegisterAssets(httplib::Server& server);
// A path of those routes; they all take GET only, so another method gets 405.
bool IsPagePath(std::string_view path);

// The sign-in page that callers from other machines get instead of the settings page, with
// `message` (text, may be empty) above its form.
void AnswerSignInPage(httplib::Response& res, int status, std::string_view message);

// The body of /templates/: {"host": base64, "modal_newtray": base64} and a line break.
const std::string& TemplatesJson();

}  // namespace orvane::server
