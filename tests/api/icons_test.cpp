// The built-in icon list and icon uploads into the upload cache.
#include <gtest/gtest.h>

#include "api/forms.h"

namespace orvane::testing {
namespace {

constexpr std::size_t kLimit = 4 * 1024 * 1024;

// A form with one file part, as the page's upload sends it.
std::string uploadBody(const std::string& field, const std::string& contentType, const std::string& bytes,
                       const std::string& filename = "picture.ico") {
  std::string part = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"";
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
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        return sink.write(body.data() + offset, std::min<std::size_t>(64 * 1024, body.size() - offset));
      },
      "multipart/form-data; boundary=" + kBoundary);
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
  for (const auto& [name, b64] : all.items()) {
    names.push_back(name);
    EXPECT_EQ(b64.get<std::string>().rfind("AAABAA", 0), 0u) << name;  // an .ico header
  }
  EXPECT_EQ(names, (std::vector<std::string>{"align", "brick", "focus", "glass", "kestrel", "user"}));
  EXPECT_EQ(first.body.rfind("{\"align\":", 0), 0u);
  ASSERT_EQ(upload(uploadBody("icon", "image/x-icon", "x")).status, 200);
  EXPECT_EQ(get(kPort, "/icons/").body, first.body);
}

TEST(IconUpload, NumbersUploadsFromOneAndTakesAnyBytesSentAsAnIcon) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const Answer text = upload(uploadBody("icon", "image/x-icon", "hello"));
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.body, "{\"ID\":1,\"B64\":\"aGVsbG8=\"}\n");
  const std::string binary("\0\0\1\0\xff\r\n--", 9);
  EXPECT_EQ(jsonOf(upload(uploadBody("Icon", "image/x-icon", binary))), nlohmann::json({{"ID", 2}, {"B64", "AAABAP8NCi0t"}}));
  // Up to the limit itself, with a declared length or in chunks.
  const std::string largest(kLimit, 'i');
  EXPECT_EQ(jsonOf(upload(uploadBody("icon", "image/x-icon", largest)))["ID"], 3);
  EXPECT_EQ(jsonOf(uploadChunked(uploadBody("icon", "image/x-icon", largest)))["ID"], 4);
}

struct Refusal {
  std::string name;
  std::function<Answer()> send;
  int status;
  std::string body;
};

TEST(IconUpload, RefusesWhatIsNoIconUploadAndStillServesTheNext) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const std::string tooLarge(kLimit + 1, 'i');
  const std::string notAnIcon = "{\"Error\":\"Is not an icon\"}\n";
  const std::vector<Refusal> cases{
      {"the other icon type", [] { return upload(uploadBody("icon", "image/vnd.microsoft.icon", "x")); }, 200, notAnIcon},
      {"a type with parameters", [] { return upload(uploadBody("icon", "image/x-icon; q=1", "x")); }, 200, notAnIcon},
      {"no type", [] { return upload(uploadBody("icon", "", "x")); }, 200, notAnIcon},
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
  EXPECT_EQ(jsonOf(upload(uploadBody("icon", "image/x-icon", "ok")))["ID"], 1);
}

}  // namespace
}  // namespace orvane::testing
