// The settings page as the server hands it out: every asset byte for byte with its type, the
// index page, the templates, and the answers for other methods and unknown paths.
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "api/support.h"

namespace orvane::testing {
namespace {

// The fixture starts its server on this port and the requests below go to the same number, so the
// two cannot drift apart.
constexpr int kPort = 28100;
// The paths below are built from this one while the program starts, in order of definition within
// the file. Moving a constant above the one it uses would read a path that is not constructed yet.
const std::filesystem::path kSource = ORVANE_SOURCE_DIR;
const std::filesystem::path kWeb = kSource / "src/orvane/web";
const std::filesystem::path kNpm = kSource / "node_modules";

// `path` is the request target, query included; `file` holds the expected bytes; `type` must equal
// the whole Content-Type header.
struct AssetCase {
  const char* path;
  std::filesystem::path file;
  const char* type;
};

// Types are compared exactly as listed, so the font rows really expect text/css. The favicon and
// icon_512.png share one source file, and the woff2 row carries its query string. The loop below
// checks just what has a row here.
const AssetCase kAssets[] = {
    {"/css/bulma.css", kNpm / "bulma/css/bulma.css", "text/css"},
    {"/css/material-design-iconic-font.css", kNpm / "material-design-iconic-font/dist/css/material-design-iconic-font.css", "text/css"},
    {"/css/mine.css", kWeb / "css/mine.css", "text/css"},
    {"/fonts/Material-Design-Iconic-Font.svg", kNpm / "material-design-iconic-font/dist/fonts/Material-Design-Iconic-Font.svg", "text/css"},
    {"/fonts/Material-Design-Iconic-Font.ttf", kNpm / "material-design-iconic-font/dist/fonts/Material-Design-Iconic-Font.ttf", "text/css"},
    {"/fonts/Material-Design-Iconic-Font.woff", kNpm / "material-design-iconic-font/dist/fonts/Material-Design-Iconic-Font.woff", "text/css"},
    {"/fonts/Material-Design-Iconic-Font.woff2?v=2.2.0", kNpm / "material-design-iconic-font/dist/fonts/Material-Design-Iconic-Font.woff2", "text/css"},
    {"/fonts/folder.png", kWeb / "fonts/folder.png", "image/png"},
    {"/fonts/folderup.png", kWeb / "fonts/folderup.png", "image/png"},
    {"/fonts/icon_512.png", kWeb / "fonts/icon_512.png", "image/png"},
    {"/favicon.png", kWeb / "fonts/icon_512.png", "image/png"},
    {"/js/content.js", kWeb / "js/content.js", "text/javascript"},
    {"/js/dialog.js", kWeb / "js/dialog.js", "text/javascript"},
    {"/js/entries.js", kWeb / "js/entries.js", "text/javascript"},
    {"/js/folder_picker.js", kWeb / "js/folder_picker.js", "text/javascript"},
    {"/js/host_dialog.js", kWeb / "js/host_dialog.js", "text/javascript"},
    {"/js/hosts.js", kWeb / "js/hosts.js", "text/javascript"},
    {"/js/icons.js", kWeb / "js/icons.js", "text/javascript"},
    {"/js/licenses.js", kWeb / "js/licenses.js", "text/javascript"},
    {"/js/links.js", kWeb / "js/links.js", "text/javascript"},
    {"/js/main.js", kWeb / "js/main.js", "text/javascript"},
    {"/js/messages.js", kWeb / "js/messages.js", "text/javascript"},
    {"/js/server.js", kWeb / "js/server.js", "text/javascript"},
    {"/js/settings.js", kWeb / "js/settings.js", "text/javascript"},
    {"/js/templates.js", kWeb / "js/templates.js", "text/javascript"},
    {"/js/updates.js", kWeb / "js/updates.js", "text/javascript"},
    {"/js/jquery331.js", kNpm / "jquery/dist/jquery.min.js", "text/javascript"},
    {"/js/mustache.js", kNpm / "mustache/mustache.min.js", "text/javascript"},
};

// googletest builds a new fixture object for each test, so each one gets its own settings and its
// own server process.
class Page : public ::testing::Test {
 protected:
  // Must stay above `server_`: members are built in this order and destroyed in reverse, so the
  // server handle goes before the object that started it.
  Orvane orvane_{Orvane::TrayProgram::None};
  std::unique_ptr<Child> server_ = orvane_.startServing(kPort);
};

TEST_F(Page, ServesEveryAssetAsItsFileWithItsType) {
  httplib::Client client("127.0.0.1", kPort);
  for (const AssetCase& asset : kAssets) {
    SCOPED_TRACE(asset.path);
    // A browser that takes gzip gets the same plain bytes as one that does not.
    for (const char* encoding : {"gzip, deflate", "identity"}) {
      const auto res = client.Get(asset.path, {{"Accept-Encoding", encoding}});
      // A failed exchange leaves no response to look at, and the lines below dereference it, so
      // this has to stop the test.
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 200);
      EXPECT_EQ(res->get_header_value("Content-Type"), asset.type);
      EXPECT_FALSE(res->has_header("Content-Encoding"));
      // Compared inside EXPECT_TRUE so that a mismatch names the file and does not print whole
      // fonts and scripts.
      EXPECT_TRUE(res->body == readFile(asset.file)) << "body differs from " << asset.file;
    }
  }
}

TEST_F(Page, ServesTheIndexPageWhateverTheQuery) {
  const Answer plain = get(kPort, "/");
  const Answer withHost = get(kPort, "/?t=7");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.contentType, "text/html; charset=UTF-8");
  EXPECT_EQ(withHost.contentType, plain.contentType);
  EXPECT_EQ(withHost.body, plain.body);
  // The unsigned type matters: where plain char is signed, a byte such as 0xC3 would be negative
  // and pass as less than 0x80.
  for (const unsigned char c : plain.body) EXPECT_LT(c, 0x80) << "the index page is plain ASCII";
  // The build put the maker's address in.
  EXPECT_EQ(plain.body.find("@ORVANE_"), std::string::npos);
}

TEST_F(Page, TheHeadNamesItsFilesInOrderAndEachIsServed) {
  const std::string index = get(kPort, "/").body;
  // Group 1 is the bare path: `src="js/main.js"` gives `js/main.js`. Links outside the three
  // folders and the favicon are passed over. The pattern contains `)"`, which would end an
  // undelimited raw string, hence the `re` delimiter.
  const std::regex reference(R"re((?:href|src)="(/?(?:css|js|fonts)/[^"]+|/favicon\.png)")re");
  auto referencesIn = [&](const std::string& text) {
    std::vector<std::string> named;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it) {
      named.push_back((*it)[1]);
    }
    return named;
  };
  // The temporary substring lives until the call returns, and the lambda copies each match, so
  // nothing points into it afterwards.
  const std::vector<std::string> head = referencesIn(index.substr(0, index.find("</head>")));
  // Order is part of the check: among style rules of equal weight the later sheet wins, so
  // mine.css has to follow the two library sheets.
  EXPECT_EQ(head, (std::vector<std::string>{"/favicon.png", "css/bulma.css", "css/material-design-iconic-font.css",
                                            "css/mine.css", "js/jquery331.js", "js/mustache.js", "js/main.js"}));
  for (const std::string& path : referencesIn(index)) {
    // A relative name resolves against "/", so `css/mine.css` is requested as `/css/mine.css`. The
    // pattern never captures an empty path, which keeps front() valid.
    EXPECT_EQ(get(kPort, path.front() == '/' ? path : "/" + path).status, 200) << path;
  }
}

TEST_F(Page, TemplatesComeAsBase64OfTheTemplateFiles) {
  const Answer answer = get(kPort, "/templates/");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.contentType, "application/json; charset=UTF-8");
  // Calling back() on an empty string is undefined, so an empty body ends the test here.
  ASSERT_FALSE(answer.body.empty());
  EXPECT_EQ(answer.body.back(), '\n');
  // The ordered variant keeps members as they stand in the text; the default json type sorts them,
  // and the check of key order below would prove nothing.
  const auto json = nlohmann::ordered_json::parse(answer.body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"host", "modal_newtray"}));

  auto decode = [](const std::string& b64) {
    // A plain decoder of our own: the test must not share the server's.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : b64) {
      if (c == '=') break;
      // Each character adds six bits, and a byte is taken from the top once eight are waiting. For
      // "TWE=" the values 19 and 22 give 1238, and 1238 >> 4 is 77, 'M'; the next value, 4,
      // completes 97, 'a'; '=' then ends the loop. Bits shifted out at the high end were already
      // emitted.
      bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
      count += 6;
      if (count >= 8) {
        count -= 8;
        out += static_cast<char>((bits >> count) & 0xFF);
      }
    }
    return out;
  };
  // The decoder stops at the first '=' and would accept missing padding, so the padded length is
  // checked separately.
  EXPECT_EQ(json["host"].get<std::string>().size() % 4, 0u);
  EXPECT_EQ(decode(json["host"]), readFile(kWeb / "templates/host.html"));
  EXPECT_EQ(decode(json["modal_newtray"]), readFile(kWeb / "templates/modal_newtray.html"));
}

// A known path with the wrong method gives 405, an unknown path 404. The slash counts:
// `/templates/` is served, `/templates` is not.
TEST_F(Page, OtherMethodsAndUnknownFilesAreRefused) {
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"POST", "/css/bulma.css", 405, "Method Not Allowed"},
      {"POST", "/", 405, "Method Not Allowed"},
      {"POST", "/templates/", 405, "Method Not Allowed"},
      {"POST", "/favicon.png", 405, "Method Not Allowed"},
      {"GET", "/css/other.css", 404, "Not Found"},
      {"GET", "/templates", 404, "Not Found"},
      {"GET", "/fonts/Material-Design-Iconic-Font.eot", 404, "Not Found"},
      {"GET", "/index.html", 404, "Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    // Comparing through string_view compares the text; == on two char pointers would compare
    // addresses.
    const Answer answer = std::string_view(c.method) == "GET" ? get(kPort, c.path)
                                                              : post(kPort, c.path, "", "application/x-www-form-urlencoded");
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, std::string("{\"message\":\"") + c.message + "\"}\n");
  }
}

}  // namespace
}  // namespace orvane::testing
