#include "orvane/server/assets.h"

#include <zlib.h>

#include "common/base64.h"
#include "common/json_writer.h"
#include "orvane/server/answers.h"

// The plain page texts (cmake/page_assets.cmake embeds them as they are).
extern "C" const unsigned char orvane_page_index[], orvane_page_index_end[];
extern "C" const unsigned char orvane_page_host[], orvane_page_host_end[];
extern "C" const unsigned char orvane_page_modal_newtray[], orvane_page_modal_newtray_end[];
extern "C" const unsigned char orvane_page_signin[], orvane_page_signin_end[];

namespace orvane::server {

namespace {

std::string_view textOf(const unsigned char* begin, const unsigned char* end) {
  return {reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin)};
}

constexpr const char* kHtmlType = "text/html; charset=UTF-8";

// The favicon is the product logo.
constexpr std::string_view kFaviconAsset = "/fonts/icon_512.png";

void requestIndex(const httplib::Request&, httplib::Response& res) {
  // A worker left on this origin hands the page's navigation to us; this answer ends its control
  // before the page's own requests can pass through it.
  ClearOriginStorage(res);
  res.status = 200;
  res.set_content(std::string(textOf(orvane_page_index, orvane_page_index_end)), kHtmlType);
}

void requestTemplates(const httplib::Request&, httplib::Response& res) {
  res.status = 200;
  res.set_content(TemplatesJson(), kJsonType);
}

// The fixed routes that RegisterAssets adds besides the asset table; a route added there needs its
// path here too, or IsPagePath will not know it.
constexpr std::string_view kOwnPaths[] = {"/", "/templates/", "/favicon.png"};

}  // namespace

// Inflates into a buffer that doubles whenever it is full, since the final size is not known
// beforehand. Content of 1300 bytes takes buffers of 512, 1024 and 2048, and the last is then
// trimmed to 1300. A failure gives an empty string, never a partial text.
std::string GStatic::String() const {
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer, nothing else.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return {};
  stream.next_in = const_cast<Bytef*>(begin_);
  stream.avail_in = static_cast<uInt>(bytes().size());
  std::string out(512, '\0');
  int status = Z_OK;
  std::size_t produced = 0;
  while (status == Z_OK) {
    if (produced == out.size()) out.resize(out.size() * 2);
    // Set again on each pass, because the resize may have moved the buffer; writing goes on behind
    // what is already produced.
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(out.size() - produced);
    status = inflate(&stream, Z_NO_FLUSH);
    produced = out.size() - stream.avail_out;
  }
  // Z_BUF_ERROR here means the input ended inside the member; bytes after it mean the
  // constant is not the one member it should be.
  const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
  // Comes before both returns, so that zlib's state is freed for damaged input as well.
  inflateEnd(&stream);
  if (!whole) return {};
  out.resize(produced);
  return out;
}

void ServeAsset(httplib::Response& res, const GStatic& asset, const char* contentType) {
  res.status = 200;
  res.set_content(asset.String(), contentType);
}

void AnswerSignInPage(httplib::Response& res, int status, std::string_view message) {
  std::string page(textOf(orvane_page_signin, orvane_page_signin_end));
  constexpr std::string_view kMark = "<!--message-->";
  // Our own fixed texts, with nothing in them that HTML would read as markup.
  if (const auto at = page.find(kMark); at != std::string::npos && !message.empty()) {
    // With an empty message the mark stays in the page, where a browser takes it for a comment and
    // shows nothing.
    page.replace(at, kMark.size(), "<p class=\"message\">" + std::string(message) + "</p>");
  }
  res.status = status;
  res.set_content(page, kHtmlType);
}

std::string LiteralPattern(std::string_view path) {
  std::string pattern;
  for (const char c : path) {
    // Each character with a meaning in a regular expression gets a backslash: "/favicon.png"
    // becomes "/favicon\.png", so the dot matches only a dot.
    if (std::string_view(".+*?()[]{}|^$\\").find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

const std::string& TemplatesJson() {
  // Encoded once, before the first request; read-only afterwards.
  static const std::string json = [] {
    JsonWriter writer;
    writer.beginObject();
    writer.key("host");
    writer.string(Base64Encode(textOf(orvane_page_host, orvane_page_host_end)));
    writer.key("modal_newtray");
    writer.string(Base64Encode(textOf(orvane_page_modal_newtray, orvane_page_modal_newtray_end)));
    writer.endObject();
    return writer.take() + '\n';
  }();
  return json;
}

void RegisterAssets(httplib::Server& server) {
  (void)TemplatesJson();
  for (const PageAsset& asset : PageAssets()) {
    // The handler keeps a reference to the table's element, not a copy, so the table must live as
    // long as the server.
    const auto serve = [&asset](const httplib::Request&, httplib::Response& res) { ServeAsset(res, asset.content, asset.type); };
    server.Get(LiteralPattern(asset.route), serve);
    if (asset.route == kFaviconAsset) server.Get(LiteralPattern("/favicon.png"), serve);
  }
  server.Get(LiteralPattern("/"), requestIndex);
  server.Get(LiteralPattern("/templates/"), requestTemplates);
}

bool IsPagePath(std::string_view path) {
  for (const std::string_view own : kOwnPaths) {
    if (path == own) return true;
  }
  for (const PageAsset& asset : PageAssets()) {
    if (path == asset.route) return true;
  }
  return false;
}

}  // namespace orvane::server
