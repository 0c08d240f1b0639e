// The built-in icon list and icon uploads into the upload cache.
#include <gtest/gtest.h>

#include "api/forms.h"

namespace orvane::testing {
namespace {

// Checks the built-in icon list and the upload route against a running server. uploadBody builds a
// form with one part, which upload sends with a declared length and uploadChunked in pieces, so
// the size limit can be tried both ways. Each test starts its own server, and the expected upload
// ids count from 1 for that reason. The limit of 4194304 bytes has to agree with the server's: a
// file of exactly that size is accepted, and one byte more is refused.
constexpr std::size_t kLimit = 4 * 1024 * 1024;
const std::string kBrick = "src/common/icons/brick.ico";

// A form with one file part, as the page's upload sends it.
std::string uploadBody(const std::string& field, const std::string& contentType, const std::string& bytes,
                       const std::string& filename = "picture.ico") {
  std::string part = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"";
  // Without a filename the part is an ordinary text field and not a file.
  if (!filename.empty()) part += "; filename=\"" + filename + "\"";
  part += "\r\n";
  if (!contentType.empty()) part += "Content-Type: " + contentType + "\r\n";
  return part + "\r\n" + bytes + "\r\n--" + kBoundary + "--\r\n";
}

Answer upload(const std::string& body) {
  return post(kPort, "/icons/add", body, "multipart/form-data; boundary=" + kBoundary);
}

// The same form sent in chunks, without a declared length.
Answer uploadChunked(const std::string& body) {
  httplib::Client client("127.0.0.1", kPort);
  client.set_read_timeout(30);
  auto result = client.Post(
      "/icons/add", kPageSign,
      [&](std::size_t offset, httplib::DataSink& sink) {
        // httplib calls this with a growing offset until done() is called. Returning false would
        // cancel the request, so the end also returns true.
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        // Writes at most 64 KiB a call: 100000 bytes would go as 65536 and then 34464.
        return sink.write(body.data() + offset, std::min<std::size_t>(64 * 1024, body.size() - offset));
      },
      "multipart/form-data; boundary=" + kBoundary);
  // Without a response there is no result to read from, so an empty Answer is returned.
  if (!result) return {};
  return {result->status, result->body, result->get_header_value("Content-Type")};
}

TEST(IconList, AnswersTheSixBuiltInIconsByName) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const Answer first = get(kPort, "/icons/");
  EXPECT_EQ(first.status, 200);
  std::vector<std::string> names;
  const auto all = jsonOf(first);
  // nlohmann::json sorts object keys by default, so this loop cannot show the order in the body.
  // The raw start of the text is compared below for that.
  for (const auto& [name, b64] : all.items()) {
    names.push_back(name);
    EXPECT_EQ(b64.get<std::string>().rfind("AAABAA", 0), 0u) << name;  // an .ico header
  }
  EXPECT_EQ(names, (std::vector<std::string>{"align", "brick", "focus", "glass", "kestrel", "user"}));
  EXPECT_EQ(first.body.rfind("{\"align\":", 0), 0u);
  // An upload must not show up in the list, which has to stay the same byte for byte.
  ASSERT_EQ(upload(uploadBody("icon", "image/x-icon", sourceFile(kBrick))).status, 200);
  EXPECT_EQ(get(kPort, "/icons/").body, first.body);
}

TEST(IconUpload, NumbersUploadsFromOneAndKeepsTheirBytes) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const std::string brick = sourceFile(kBrick);
  // The server's own brick icon is uploaded, so both texts must be equal.
  EXPECT_EQ(jsonOf(upload(uploadBody("icon", "image/x-icon", brick))),
            nlohmann::json({{"ID", 1}, {"B64", jsonOf(get(kPort, "/icons/"))["brick"]}}));
  // One 16x16 image of four bytes, which look like the start of the form's next boundary.
  const std::string boundaryInside("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\4\0\0\0\x16\0\0\0\r\n--", 26);
  // The field is "Icon" here and "icon" above, and both are accepted. A reader that stopped at the
  // first line break with two dashes would lose the last four bytes.
  EXPECT_EQ(jsonOf(upload(uploadBody("Icon", "image/x-icon", boundaryInside))),
            nlohmann::json({{"ID", 2}, {"B64", "AAABAAEAEBAAAAEAIAAEAAAAFgAAAA0KLS0="}}));
  // Up to the limit itself, with a declared length or in chunks.
  const std::string largest = brick + std::string(kLimit - brick.size(), 'i');
  // The file is filled up to exactly kLimit bytes. The body around it is larger, so the limit
  // cannot be on the whole body.
  EXPECT_EQ(jsonOf(upload(uploadBody("icon", "image/x-icon", largest)))["ID"], 3);
  EXPECT_EQ(jsonOf(uploadChunked(uploadBody("icon", "image/x-icon", largest)))["ID"], 4);
}

// send is a function so that each request is made inside the loop, under its own trace.
struct Refusal {
  std::string name;
  std::function<Answer()> send;
  int status;
  std::string body;
};

TEST(IconUpload, RefusesWhatIsNoIconUploadAndStillServesTheNext) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const std::string brick = sourceFile(kBrick);
  const std::string tooLarge(kLimit + 1, 'i');
  const std::string notAnIcon = "{\"Error\":\"Is not an icon\"}\n";
  const auto asIcon = [](const std::string& bytes) { return upload(uploadBody("icon", "image/x-icon", bytes)); };
  // Status 200 with a message means that the form was right but the file was no usable icon.
  // Status 400 means that no icon file was found in the form, and 413 that it was too large. The
  // last case lacks the icon field too, yet gets 413, so size wins over the missing field.
  const std::vector<Refusal> cases{
      {"the other icon type", [&] { return upload(uploadBody("icon", "image/vnd.microsoft.icon", brick)); }, 200,
       notAnIcon},
      {"a type with parameters", [&] { return upload(uploadBody("icon", "image/x-icon; q=1", brick)); }, 200,
       notAnIcon},
      {"no type", [&] { return upload(uploadBody("icon", "", brick)); }, 200, notAnIcon},
      // What the trays cannot read, however it is named and typed.
      {"a PNG named .ico", [&] { return asIcon(sourceFile("src/orvane/web/fonts/folder.png")); }, 200, notAnIcon},
      {"ten random bytes", [&] { return asIcon(std::string("\x8f\x03\xd2\x5a\x00\xe7\x41\x9c\x1b\x66", 10)); }, 200,
       notAnIcon},
      {"an icon cut inside its first image", [&] { return asIcon(brick.substr(0, 2000)); }, 200, notAnIcon},
      {"another field", [] { return upload(uploadBody("picture", "image/x-icon", "x")); }, 400, ""},
      {"a text field", [] { return upload(uploadBody("icon", "", "x", "")); }, 400, ""},
      {"no form", [] { return post(kPort, "/icons/add", "icon=x", "application/x-www-form-urlencoded"); }, 400, ""},
      {"a broken form", [] { return post(kPort, "/icons/add", "garbage", "multipart/form-data; boundary=zz"); }, 400, ""},
      {"above the limit", [&] { return upload(uploadBody("icon", "image/x-icon", tooLarge)); }, 413, ""},
      {"above the limit in chunks", [&] { return uploadChunked(uploadBody("icon", "image/x-icon", tooLarge)); }, 413, ""},
      {"a large form of another field", [&] { return upload(uploadBody("other", "text/plain", tooLarge + tooLarge)); },
       413, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = c.send();
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.body);
  }
  // Nothing refused took an id.
  EXPECT_EQ(jsonOf(asIcon(brick))["ID"], 1);
}

}  // namespace
}  // namespace orvane::testing
