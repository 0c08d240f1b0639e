/*
 * Checks how a JSON document is obtained over HTTP or from a program's output, and how templates
 * read it, using the real platform functions instead of stubs. The ApiGet tests share one httplib
 * server on a loopback port, held in static members: it is bound first, then serves on its own
 * thread until the suite ends. A test passes a path of that server, or an address that cannot
 * work, through NewApiGet or straight to a client, and compares the document, template text or
 * error. The two suites at the end need no server; they cover turning output into a document and
 * failing on a bad exit status.
 */
#include "common/apiget.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/utf8.h"
#include "platform/launch.h"
#include "platform/platform.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kJson = "application/json";

// One local server for the whole suite; each path answers in its own way.
class ApiGet : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<httplib::Server>();
    auto& s = *server_;
    auto answer = [&s](const char* path, int status, std::string body, const char* type) {
      // Captures by value, because the handler runs on server threads long after this helper's
      // arguments are gone.
      s.Get(path, [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, type);
      });
    };
    answer("/weather", 200, R"([{"City":"Paris","Country":"France"}])", kJson);
    answer("/failure", 500, R"({"error":"broken"})", kJson);
    answer("/spaced", 200, " \n\t{\"a\":1}\r\n ", kJson);
    answer("/null", 200, "null", kJson);
    answer("/string", 200, R"("text")", kJson);
    answer("/number", 200, "42", kJson);
    answer("/html", 200, "<html><body>Hello</body></html>", "text/html");
    answer("/trailing", 200, R"({"a":1} x)", kJson);
    answer("/two", 200, "{} {}", kJson);
    answer("/empty", 200, "", kJson);
    // Balanced brackets, 150,000 levels deep. Well formed as JSON, yet expected to be refused as
    // "not JSON", so depth alone must be enough to reject an answer.
    answer("/deep", 200, std::string(150'000, '[') + std::string(150'000, ']'), kJson);
    // A lone E9 byte is "é" in Latin-1 but an incomplete sequence in UTF-8.
    answer("/latin1", 200, "{\"v\":\"caf\xE9\"}", kJson);
    answer("/cut", 200, "tr\xC3\xA9s", kJson);  // the parser stops inside the character
    answer("/broken", 500, "<html><body>Internal error</body></html>", "text/html");
    s.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/weather"); });
    s.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("ftp://127.0.0.1/feed.json");
    });
    // One byte every 50 ms for five seconds: each wait is short, the whole answer is not.
    s.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
        std::this_thread::sleep_for(50ms);
        // The offset grows by the one byte written per call, so 100 bytes at 50 ms make the five
        // seconds. With a 300 ms limit only about six arrive.
        if (offset >= 100) {
          sink.done();
          return true;
        }
        return sink.write(" ", 1);
      });
    });
    s.Get("/hang", [](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(hang_mutex_);
      // Once released_ is true it stays true, so a handler that gets here late passes straight
      // through.
      hang_released_.wait(lock, [] { return released_; });
      res.set_content("{}", kJson);
    });

    // Binding happens before the thread starts, so port_ is known to every test. A free port
    // chosen by the system avoids clashes with other processes.
    port_ = s.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([&s] { s.listen_after_bind(); });
    // stop() does nothing to a server that has not started yet.
    while (!s.is_running()) std::this_thread::yield();
  }

  static void TearDownTestSuite() {
    {
      // Setting the flag under the mutex keeps a handler from checking it, missing the
      // notification and then sleeping for good. The release must come before the join below,
      // since the listening thread waits for its running handlers.
      std::lock_guard lock(hang_mutex_);
      released_ = true;
    }
    hang_released_.notify_all();
    server_->stop();
    // The thread was never started if binding failed in the set-up. The join precedes the reset
    // because the thread uses the server by reference.
    if (thread_.joinable()) thread_.join();
    server_.reset();
  }

  // Valid only once the set-up has filled in port_, so call it from test bodies, not from static
  // initialisers.
  static std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  static inline std::unique_ptr<httplib::Server> server_;
  static inline std::thread thread_;
  static inline int port_ = 0;
  static inline std::mutex hang_mutex_;
  static inline std::condition_variable hang_released_;
  static inline bool released_ = false;
};

struct Fetched {
  const char* path;
  const char* want;  // the decoded document, as JSON text
};

TEST_F(ApiGet, DecodesAnyJsonAnswer) {
  const Fetched cases[] = {
      {"/weather", R"([{"City":"Paris","Country":"France"}])"},
      {"/failure", R"({"error":"broken"})"},  // the status is not looked at
      {"/spaced", R"({"a":1})"},
      {"/null", "null"},
      {"/string", R"("text")"},
      {"/number", "42"},
      {"/moved", R"([{"City":"Paris","Country":"France"}])"},
  };
  for (const auto& c : cases) {
    auto got = NewApiGet(platform::HttpGet, Url(c.path), 5s);
    ASSERT_TRUE(got.ok()) << c.path << ": " << got.error();
    // Comparing parsed values makes spacing and key order irrelevant.
    EXPECT_EQ(got->Data(), json::parse(c.want)) << c.path;
  }
}

TEST_F(ApiGet, FailsWithoutOneJsonValue) {
  const std::string cases[] = {
      Url("/html"),     Url("/trailing"), Url("/two"),         Url("/empty"),
      Url("/to-ftp"),   Url("/missing"),  // 404 without a body
      "ftp://127.0.0.1/feed.json",
      "not a url",
      "http://127.0.0.1:1/",  // nothing listens on port 1
  };
  for (const auto& address : cases) {
    auto got = NewApiGet(platform::HttpGet, address, 5s);
    // The streamed part is evaluated only when the assertion fails, that is, when there is a
    // document to dump.
    ASSERT_FALSE(got.ok()) << address << " gave " << got->Data().dump();
    EXPECT_FALSE(got.error().empty()) << address;
  }
}

// What the tray shows beside a failed item and the editor's test: an error page by its status,
// the common failures by their cause.
TEST_F(ApiGet, NamesWhyAFetchFailed) {
  // The status names the error only when the body is not JSON: /broken and /html both send HTML,
  // but 500 gives "HTTP 500" and 200 gives "not JSON", while /failure decodes despite its 500.
  const struct {
    std::string address;
    const char* error;
  } cases[] = {
      {Url("/broken"), "HTTP 500"},
      {Url("/missing"), "HTTP 404"},
      {Url("/html"), "not JSON"},
      {Url("/empty"), "not JSON"},
      {Url("/deep"), "not JSON"},
      // Nothing listens on port 1.
      {"http://127.0.0.1:1/", "connection refused"},
      {"not a url", "not a web address"},
      {"ftp://127.0.0.1/feed.json", "not a web address"},
  };
  for (const auto& c : cases) {
    auto got = NewApiGet(platform::HttpGet, c.address, 5s);
    ASSERT_FALSE(got.ok()) << c.address;
    EXPECT_EQ(got.error(), c.error) << c.address;
  }
}

TEST_F(ApiGet, GivesUpOnServerThatNeverAnswers) {
  auto got = NewApiGet(platform::HttpGet, Url("/hang"), 300ms);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "timed out");
}

TEST_F(ApiGet, TimeOutCoversTheWholeAnswerWithEitherClient) {
  // Gaps of 50 ms never reach a 300 ms limit set per read, so only a limit on the whole exchange
  // can end these requests.
  const std::function<Result<HttpResponse>()> requests[] = {
      [] { return platform::HttpGet(Url("/trickle"), 300ms); },
      [] { return platform::LoopbackGet(port_, "/trickle", 300ms); },
  };
  for (const auto& request : requests) {
    const auto started = std::chrono::steady_clock::now();
    auto got = request();
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().find("timed out"), std::string::npos) << got.error();
    // Two seconds leaves room for a slow machine yet stays well below the five that the full
    // answer takes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  }
}

// Text that is not UTF-8 arrives repaired, answers and errors alike, from a feed or a program.
TEST_F(ApiGet, TextThatIsNotUtf8ArrivesAsValidUtf8) {
  // EF BF BD is U+FFFD, the replacement character, standing in for the single bad byte.
  const std::string cafe = "caf\xEF\xBF\xBD";
  auto fetched = NewApiGet(platform::HttpGet, Url("/latin1"), 5s);
  ASSERT_TRUE(fetched.ok()) << fetched.error();
  EXPECT_EQ(fetched->ParseTemplate("{{v}}").value(), cafe);

  auto cut = NewApiGet(platform::HttpGet, Url("/cut"), 5s);
  ASSERT_FALSE(cut.ok());
  // Repairing the message again must change nothing, which shows it was valid already.
  EXPECT_EQ(ValidUtf8(cut.error()), cut.error());

  const struct {
    const char* printed;
    const char* tmpl;
  } runs[] = {{"caf\\351", "{{text}}"}, {"{\"v\": \"caf\\351\"}", "{{v}}"}};
  for (const auto& r : runs) {
    auto run = NewApiRun(platform::RunToEnd, {"printf", {r.printed}}, 10s);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->ParseTemplate(r.tmpl).value(), cafe) << r.printed;
  }
}

TEST_F(ApiGet, TemplatesOfFetchedDocument) {
  auto weather = NewApiGet(platform::HttpGet, Url("/weather"), 5s);
  ASSERT_TRUE(weather.ok()) << weather.error();
  EXPECT_EQ(weather->ParseTemplate("Weather {{[[0]].City}}, {{[[0]].Country}}").value(),
            "Weather Paris, France");

  auto absent = NewApiGet(platform::HttpGet, Url("/null"), 5s);
  ASSERT_TRUE(absent.ok()) << absent.error();
  // Looking up an index or a key in a null document is no error; each prints as <nil>.
  EXPECT_EQ(absent->ParseTemplate("{{[[0]].City}} / {{x}}").value(), "<nil> / <nil>");
}

TEST_F(ApiGet, HttpGetReportsStatusAndBody) {
  auto got = platform::HttpGet(Url("/failure"), 5s);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->status, 500);
  EXPECT_EQ(got->body, R"({"error":"broken"})");

  auto moved = platform::HttpGet(Url("/moved"), 0ms);  // zero: no time-out
  ASSERT_TRUE(moved.ok()) << moved.error();
  // This client follows the redirect to /weather, hence 200 where LoopbackGet reports the 302
  // itself.
  EXPECT_EQ(moved->status, 200);
}

// Our own server's client: every answer, redirects too, comes back as it was sent.
TEST_F(ApiGet, LoopbackGetGivesTheAnswerAsSent) {
  auto failure = platform::LoopbackGet(port_, "/failure", 5s);
  ASSERT_TRUE(failure.ok()) << failure.error();
  EXPECT_EQ(failure->status, 500);
  EXPECT_EQ(failure->body, R"({"error":"broken"})");

  auto moved = platform::LoopbackGet(port_, "/moved", 0ms);  // zero: no time-out
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved->status, 302);

  EXPECT_FALSE(platform::LoopbackGet(1, "/", 5s).ok());  // nothing listens on port 1
}

TEST(DocumentOfOutput, JsonAsItIsAnythingElseAsTextAndLines) {
  struct Case {
    std::string output;
    json document;
  };
  const std::string deep = std::string(150'000, '[') + std::string(150'000, ']');
  // For text, one final line end is dropped and the rest is split: "one\n\nthree\n\n" keeps one
  // newline after "three", so its lines end with an empty one. Inner "\r\n" stays in the text but
  // not in the lines. Empty output has no lines at all, and cut-off JSON counts as text.
  const std::vector<Case> cases{
      {"{\"temp\": 21.5}\n", {{"temp", 21.5}}},
      {" [1, 2] ", json::array({1, 2})},
      {"42", 42},
      {"sunny\n", {{"text", "sunny"}, {"lines", {"sunny"}}}},
      {"sunny", {{"text", "sunny"}, {"lines", {"sunny"}}}},
      {"one\r\ntwo\r\n", {{"text", "one\r\ntwo"}, {"lines", {"one", "two"}}}},
      {"one\n\nthree\n\n", {{"text", "one\n\nthree\n"}, {"lines", {"one", "", "three", ""}}}},
      {"{\"cut\": ", {{"text", "{\"cut\": "}, {"lines", {"{\"cut\": "}}}},
      {"", {{"text", ""}, {"lines", json::array()}}},
      {deep, {{"text", deep}, {"lines", {deep}}}},
  };
  // Wrapping the output in json prints it quoted and escaped, so line ends show in a failure
  // message.
  for (const auto& c : cases) EXPECT_EQ(DocumentOfOutput(c.output), c.document) << json(c.output);
}

TEST(NewApiRun, TemplatesReadTheOutputAndAFailedExitFailsTheRun) {
  auto run = NewApiRun(platform::RunToEnd, {"sh", {"-c", "printf 'first\\nsecond\\n'"}}, 10s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->ParseTemplate("{{text}}").value(), "first\nsecond");
  EXPECT_EQ(run->ParseTemplate("{{lines.[[1]]}}").value(), "second");

  // The output is valid JSON, so only the exit status can make this run fail.
  auto failed = NewApiRun(platform::RunToEnd, {"sh", {"-c", "echo '{}'; exit 3"}}, 10s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "exit status 3");
}

}  // namespace
}  // namespace orvane
