// Trying an API entry against a feed, and the server's own example feed.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "api/forms.h"
#include "base/http_response.h"

namespace orvane::testing {
namespace {

// Posts entry forms to the server and compares the whole answer, with templates filled from the
// server's example feed, from a small HTTP server inside the test process, or from a command's
// output. The test route only shows what an entry would look like, while the add route beside it
// stores the entry, and both must refuse the same bad input. Where a Feed is used it is declared
// before the server, so it is destroyed after it and outlives the fetches. Failures come back with
// status 200 and are told apart by their body.
const std::string kTest = "/tray/entry/add/apiget/test";
const std::string kOwnFeed = "http://127.0.0.1:28100/api/example";

TEST(ExampleFeed, AnswersTheFourCitiesExactly) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const Answer feed = get(kPort, "/api/example");
  EXPECT_EQ(feed.status, 200);
  EXPECT_EQ(feed.contentType, "application/json; charset=UTF-8");
  // The three cities after Paris share these values. The text closes both the temperature and the
  // city object, so only a comma or the final bracket may follow it.
  const std::string others = R"("Coordinates":{"Long":"4.34878","Lat":"50.85045"},)"
                             R"("Temperature":{"celcius":20,"farenheit":68,"kelvin":293.15}})";
  // Compared as text rather than as parsed JSON, so member order, number format and the final
  // newline count too.
  EXPECT_EQ(feed.body, R"([{"City":"Paris","Country":"France","Coordinates":{"Long":"2.3522219","Lat":"48.856614"},)"
                       R"("Temperature":{"celcius":22,"farenheit":71.6,"kelvin":295.15}},)"
                       R"({"City":"Brussels","Country":"Belgium",)" +
                           others + "," + R"({"City":"Berlin","Country":"Germany",)" + others + "," +
                           R"({"City":"Amsterdam","Country":"Netherlands",)" + others + "]\n");
}

TEST(ApiEntryTest, FillsTheTemplatesFromTheServersOwnFeed) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  // [[0]] picks the first element of the feed's array, so {{[[0]].City}} becomes Paris. The filled
  // Location comes back as apiurl with its space unencoded. No host 12345 is set up here, and the
  // test route answers all the same.
  const Answer a = postForm(kTest, {{"ApiURL", kOwnFeed},
                                    {"Name", "Weather {{[[0]].City}}, {{[[0]].Country}}"},
                                    {"Tooltip", "Currently {{[[0]].Temperature.celcius}} °C"},
                                    {"DType", "openurl"},
                                    {"Location", "https://www.bing.com/search?q=weather {{[[0]].City}}"},
                                    {"TargetHost", "12345"}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body,
            "{\"name\":\"Weather Paris, France\",\"tooltip\":\"Currently 22 °C\","
            "\"apiurl\":\"https://www.bing.com/search?q=weather Paris\"}\n");
  // Nothing is stored.
  EXPECT_FALSE(std::filesystem::exists(orvane.settingsFile()));
}

// The form lacks ApiURL and the body lacks its final newline; the loop adds both.
struct Shape {
  Fields form;
  std::string body;
};

TEST(ApiEntryTest, AnswersOnlyWhatTheActionUsesAndShowsTemplateFailuresAsText) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  // The name is always answered, even when empty; a tooltip appears when sent, command only for a
  // command entry, and apiurl only for openurl with a Location that is not empty. A template
  // failure takes the place of its own field, with the reason joined on without a separator:
  // "failed to parse name" and "expected }}" give "failed to parse nameexpected }}".
  const std::vector<Shape> cases{
      {{{"Name", "{{[[1]].City}}"}, {"DType", "openurl"}, {"Location", ""}}, R"({"name":"Brussels"})"},
      {{{"Name", "n"}, {"Tooltip", "t"}, {"DType", "command"}, {"Command", "say {{[[2]].City}}"}, {"Location", "x"}},
       R"({"name":"n","tooltip":"t","command":"say Berlin"})"},
      {{{"Name", "n"}, {"DType", "nothing"}, {"Command", "c"}, {"Location", "l"}}, R"({"name":"n"})"},
      {{{"Tooltip", "t"}}, R"({"name":"","tooltip":"t"})"},
      {{{"Name", "Weather {{[[0]].City"}}, R"({"name":"failed to parse nameexpected }}"})"},
      {{{"Name", "n"}, {"Tooltip", "{{[[0]].Nope}}"}},
       R"({"name":"n","tooltip":"failed to parse tooltipkey Nope not found"})"},
      {{{"Name", "n"}, {"DType", "openurl"}, {"Location", "{{[[9]].City}}"}},
       R"({"name":"n","apiurl":"failed to parse locationindex 9 out of range"})"},
      {{{"Name", "n"}, {"DType", "command"}, {"Command", "{{"}},
       R"({"name":"n","command":"failed to parse commandexpected }}"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(multipartBody(c.form));
    Fields form = c.form;
    form.emplace_back("ApiURL", kOwnFeed);
    const Answer a = postForm(kTest, form);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, c.body + "\n");
  }
}

// A feed of the test's own beside the server.
class Feed {
 public:
  static constexpr int kFeedPort = 28198;
  // The port is bound on the calling thread before the listening thread starts, so a fetch may be
  // sent as soon as the constructor returns.
  Feed() {
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(R"({"reason":"gone"})", "application/json");
    });
    server_.Get("/text",
                [](const httplib::Request&, httplib::Response& res) { res.set_content("{not json", "text/plain"); });
    server_.Get("/large", [](const httplib::Request&, httplib::Response& res) {
      // The body is valid JSON, four characters longer than the limit because of the brackets and
      // quotes, so only its size can make the fetch fail.
      res.set_content("[\"" + std::string(kFetchBodyLimit, 'x') + "\"]", "application/json");
    });
    // Answers once the test opens the gate (or after a while, so nothing waits for ever).
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      // Set before the wait, so the test can tell that the fetch has arrived while it is still
      // unanswered. A promise hands out its future only once, so a Feed can serve this path a
      // single time.
      slowAsked_ = true;
      (void)gate_.get_future().wait_for(20s);
      res.set_content(R"({"late":"yes"})", "application/json");
    });
    EXPECT_TRUE(server_.bind_to_port("127.0.0.1", kFeedPort));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // Stopping makes the listening call return; without that the join would never end, and
  // destroying a thread not yet joined would terminate the program.
  ~Feed() {
    server_.stop();
    thread_.join();
  }
  static std::string address(const std::string& path) { return "http://127.0.0.1:" + std::to_string(kFeedPort) + path; }
  bool slowAsked() const { return slowAsked_; }
  // May be called once per Feed, as setting a promise a second time throws.
  void openGate() { gate_.set_value(); }

 private:
  httplib::Server server_;
  std::thread thread_;
  // Written by a thread of the feed's server and read by the test's thread, hence atomic.
  std::atomic<bool> slowAsked_ = false;
  std::promise<void> gate_;
};

TEST(ApiEntryTest, AFailedFetchSaysWhy) {
  Feed feed;
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  // Port 28197 must stay unused, since the refused connection depends on nothing listening there.
  const struct {
    std::string address;
    std::string reason;
  } cases[] = {
      {"/api/example", "not a web address"},  // the editor's own proposal is relative
      {"", "not a web address"},
      {Feed::address("/text"), "not JSON"},
      {Feed::address("/large"), "answer too large"},
      {"http://127.0.0.1:28197/nothing-listens", "connection refused"},
      {"http://no-such-host.invalid/", "unknown host"},  // the test's network has no name server
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const Answer a = postForm(kTest, {{"ApiURL", c.address}, {"Name", "n"}});
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, jerror("failed to get url: " + c.reason));
  }
}

TEST(ApiEntryTest, AJsonAnswerCountsWhateverItsStatus) {
  Feed feed;
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  // This feed is an object, not an array, so the template names the member directly without an
  // index.
  const Answer a = postForm(kTest, {{"ApiURL", Feed::address("/missing")}, {"Name", "{{reason}}"}});
  EXPECT_EQ(a.body, "{\"name\":\"gone\"}\n");
}

TEST(ApiEntryTest, AFetchUnderWayHoldsUpNoOtherRequest) {
  Feed feed;
  Orvane orvane(Orvane::TrayProgram::None);
  orvane.writeSettings(R"({"tray_hosts":{"5":{"name":"Menu","id":5,"auto_start":false}}})");
  auto server = orvane.startServing();
  Answer tried;
  // Posted from a thread of its own because the call returns only after the feed has answered. The
  // result is read after the join, so it needs no lock.
  std::thread trying([&] { tried = postForm(kTest, {{"ApiURL", Feed::address("/slow")}, {"Name", "{{late}}"}}); });
  ASSERT_TRUE(eventually([&] { return feed.slowAsked(); }));
  // Both need the registry; a test that held it while fetching would keep them waiting.
  EXPECT_EQ(jsonOf(postForm("/tray/entry/add/separator", {{"TargetHost", "5"}}))["id"], 11);
  EXPECT_EQ(get(kPort, "/trays/").status, 200);
  // Opened only after the other two requests were answered, which shows that they did not wait for
  // the fetch.
  feed.openGate();
  trying.join();
  EXPECT_EQ(tried.body, "{\"name\":\"yes\"}\n");
}

// A program of the test's own that a command-fed entry runs.
std::string script(const Orvane& orvane, const std::string& name, const std::string& body) {
  const auto path = orvane.home().path() / name;
  writeFile(path, "#!/bin/sh\n" + body + "\n");
  // The server runs the file as a program, which needs the execute permission.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

TEST(ApiEntryTest, ACommandSourceRunsOnTheServerAndFillsTheTemplatesFromItsOutput) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const std::string json = script(orvane, "json.sh", R"(echo '[{"City":"Oslo"}]')");
  const std::string text = script(orvane, "text.sh", "printf 'Oslo\\nBergen\\n'");
  struct Case {
    Fields form;
    std::string body;
  };
  // JSON output fills templates just as a feed does. Other output is offered as text and lines:
  // "Oslo" and "Bergen" on two lines give Bergen for {{lines.[[1]]}}, and text loses its last
  // newline. A failing exit status counts even though the output was valid JSON. The hanging
  // script uses exec so that sleep replaces the shell and no second process is left behind it.
  const std::vector<Case> cases{
      {{{"SourceCommand", json}, {"Name", "Weather {{[[0]].City}}"}}, R"({"name":"Weather Oslo"})"},
      {{{"SourceCommand", text}, {"Name", "{{lines.[[1]]}}"}, {"Tooltip", "{{text}}"}, {"Timeout", "300"}},
       R"({"name":"Bergen","tooltip":"Oslo\nBergen"})"},
      {{{"SourceCommand", script(orvane, "fails.sh", "echo '{}'; exit 3")}, {"Name", "n"}},
       jerror("failed to run command: exit status 3")},
      {{{"SourceCommand", script(orvane, "hangs.sh", "exec sleep 30")}, {"Name", "n"}, {"Timeout", "1"}},
       jerror("failed to run command: timed out after 1 s")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(multipartBody(c.form));
    Fields form = c.form;
    form.emplace_back("Source", "command");
    // The address is not looked at.
    form.emplace_back("ApiURL", "http://127.0.0.1:28197/nothing-listens");
    const Answer a = postForm(kTest, form);
    EXPECT_EQ(a.status, 200);
    // The jerror bodies already end in a newline, the others do not.
    EXPECT_EQ(a.body, c.body + (c.body.back() == '\n' ? "" : "\n"));
  }
}

TEST(ApiEntryTest, AnUnknownSourceOrATimeOutOutOfRangeIsRefusedByBothRoutes) {
  Orvane orvane(Orvane::TrayProgram::None);
  orvane.writeSettings(R"({"tray_hosts":{"5":{"name":"Menu","id":5,"auto_start":false}}})");
  auto server = orvane.startServing();
  const std::string echo = script(orvane, "echo.sh", "echo hello");
  struct Case {
    Fields form;
    std::string error;
  };
  // The values sit just outside both ends of the range or are not whole numbers; 300 itself is
  // accepted in the test above. The message quotes the value as it was sent.
  const std::vector<Case> cases{
      {{{"Source", "file"}}, R"(Source: "file" is neither url nor command)"},
      {{{"Source", "command"}, {"Timeout", "0"}}, "Timeout: 0 is not a number of seconds from 1 to 300"},
      {{{"Source", "command"}, {"Timeout", "301"}}, "Timeout: 301 is not a number of seconds from 1 to 300"},
      {{{"Source", "command"}, {"Timeout", "-5"}}, "Timeout: -5 is not a number of seconds from 1 to 300"},
      {{{"Source", "command"}, {"Timeout", "1.5"}}, "Timeout: 1.5 is not a number of seconds from 1 to 300"},
      {{{"Source", "command"}, {"Timeout", "ten"}}, "Timeout: ten is not a number of seconds from 1 to 300"},
  };
  // Taken once before all twelve refused posts, so a change made by any of them shows in the
  // comparison afterwards.
  const Snapshot before = snapshot(orvane);
  for (const std::string& route : {kTest, std::string("/tray/entry/add/apiget")}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(route + " " + multipartBody(c.form));
      Fields form = c.form;
      // Everything else in the form is usable, so a refusal can only come from the source or the
      // time-out.
      form.insert(form.end(), {{"TargetHost", "5"},
                               {"Name", "{{text}}"},
                               {"DType", "nothing"},
                               {"SourceCommand", echo},
                               {"ApiURL", kOwnFeed}});
      EXPECT_EQ(postForm(route, form).body, jerror(c.error));
    }
  }
  EXPECT_EQ(snapshot(orvane), before);
  // A JSON body may give the time-out as a number; one out of range is refused there too.
  const std::string json = R"({"TargetHost":5,"Name":"{{text}}","DType":"nothing","Source":"command",)"
                           R"("SourceCommand":")" +
                           echo + R"(","Timeout":)";
  // The text in json stops right after the Timeout member's colon, so each post appends its number
  // and the closing brace.
  EXPECT_EQ(post(kPort, kTest, json + "400}", "application/json").body,
            jerror("Timeout: 400 is not a number of seconds from 1 to 300"));
  EXPECT_EQ(post(kPort, kTest, json + "2.5}", "application/json").body,
            jerror("Timeout: 2.5 is not a number of seconds from 1 to 300"));
  // The accepted counterpart on the storing route: without it, a server that refused every numeric
  // time-out would pass.
  EXPECT_EQ(post(kPort, "/tray/entry/add/apiget", json + "5}", "application/json").status, 200);
  const auto stored = jsonOf(get(kPort, "/tray/5"))["tentries"][0]["data"];
  EXPECT_EQ(stored["timeout"], 5) << stored;
}

}  // namespace
}  // namespace orvane::testing
