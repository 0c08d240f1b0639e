// Server settings, update announcements and the checks in front of every route.
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <thread>

#include <nlohmann/json.hpp>

#include "api/support.h"

namespace orvane::testing {
namespace {

constexpr int kPort = 28100;
// Outside the range 28100 to 28125 that the server searches for a free port, so it cannot end up
// here itself.
constexpr int kManifestPort = 28199;
const std::string kForm = "application/x-www-form-urlencoded";

nlohmann::json jsonOf(const Answer& a) { return nlohmann::json::parse(a.body); }

// A save replaces the settings as a whole. The form leaves AutoRestart out, as a browser does with
// an unticked box, and the answer and the file both show it as false.
TEST(Settings, SaveSetsAllFourAndStoresThem) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const Answer saved = post(kPort, "/settings/save", "Port=28107&NotifyUpdate=false&LocalPortExpose=false", kForm);
  EXPECT_EQ(saved.body,
            "{\"Port\":28107,\"AutoRestart\":false,\"NotifyUpdate\":false,\"LocalPortExpose\":false,"
            "\"PasswordSet\":false}\n");
  EXPECT_EQ(jsonOf(get(kPort, "/settings"))["Port"], 28107);
  const auto file = nlohmann::json::parse(readFile(orvane.settingsFile()));
  // The new port is only stored: the file says 28107 while the server goes on answering on 28100.
  // The file is read without waiting, so it must be written before the answer is sent.
  EXPECT_EQ(file["local_port"], 28107);
  EXPECT_EQ(file["auto_restart"], false);
  EXPECT_EQ(file["update_notify"], false);
  // Still listening where it started.
  EXPECT_EQ(get(kPort, "/key").status, 200);
}

TEST(Settings, AcceptMultipartAndJsonBodiesWithNamesInAnyCase) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const std::string multipart =
      "--XyZ\r\nContent-Disposition: form-data; name=\"port\"\r\n\r\n28100\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"AUTORESTART\"\r\n\r\ntrue\r\n--XyZ--\r\n";
  EXPECT_EQ(jsonOf(post(kPort, "/settings/save", multipart, "multipart/form-data; boundary=XyZ"))["AutoRestart"], true);
  // JSON values carry their types, here a number and a boolean, where forms carry text.
  // AutoRestart, set to true by the post before, falls back to false because this body does not
  // name it.
  const Answer json = post(kPort, "/settings/save", R"({"port": 28100, "notifyupdate": true})", "application/json");
  EXPECT_EQ(json.body,
            "{\"Port\":28100,\"AutoRestart\":false,\"NotifyUpdate\":true,\"LocalPortExpose\":false,"
            "\"PasswordSet\":false}\n");
}

// Works through three stages: exposure refused without a password, granted with one, then saved
// again without naming it. Every answer of the last two stages is kept and searched at the end for
// the password and its hash.
TEST(Settings, ExposureNeedsAPasswordThatNoAnswerAndNoFileEverHolds) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  // Saves something first, so that there is a file whose bytes can be compared after each refusal.
  post(kPort, "/settings/save", "Port=28100&NotifyUpdate=true", kForm);
  const std::string before = readFile(orvane.settingsFile());

  for (const char* form : {"Port=28100&LocalPortExpose=true", "Port=28100&LocalPortExpose=true&Password="}) {
    SCOPED_TRACE(form);
    const Answer refused = post(kPort, "/settings/save", form, kForm);
    EXPECT_EQ(jsonOf(refused), nlohmann::json({{"error", "set a password before exposing the page"}}));
    EXPECT_EQ(readFile(orvane.settingsFile()), before);
    EXPECT_EQ(jsonOf(get(kPort, "/settings"))["LocalPortExpose"], false);
  }

  const std::string password = "tide-pool-4711";
  std::vector<Answer> answers{
      post(kPort, "/settings/save", "Port=28100&LocalPortExpose=true&Password=" + password, kForm)};
  EXPECT_EQ(jsonOf(answers.back())["LocalPortExpose"], true);
  EXPECT_EQ(jsonOf(answers.back())["PasswordSet"], true);
  const auto file = nlohmann::json::parse(readFile(orvane.settingsFile()));
  EXPECT_EQ(file["local_port_expose"], true);
  const std::string hash = file["expose_password_hash"];
  // Saved again without one, the stored password stays.
  answers.push_back(post(kPort, "/settings/save", "Port=28100&LocalPortExpose=true", kForm));
  EXPECT_EQ(jsonOf(answers.back())["LocalPortExpose"], true);
  EXPECT_EQ(nlohmann::json::parse(readFile(orvane.settingsFile()))["expose_password_hash"], hash);
  answers.push_back(get(kPort, "/settings"));
  EXPECT_EQ(jsonOf(answers.back())["PasswordSet"], true);

  EXPECT_EQ(readFile(orvane.settingsFile()).find(password), std::string::npos);
  for (const Answer& a : answers) {
    EXPECT_EQ(a.body.find(password), std::string::npos) << a.body;
    EXPECT_EQ(a.body.find(hash), std::string::npos) << a.body;
  }
}

struct Refusal {
  const char* body;
  const char* contentType;
  const char* error;
};

// Each body posted to `path` is refused with the editing API's error and its text.
void expectRefusals(const std::string& path, std::span<const Refusal> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Answer a = post(kPort, path, c.body, c.contentType);
    // A refusal still answers 200; a caller must look for the error member rather than at the
    // status.
    EXPECT_EQ(a.status, 200);
    // The whole object is compared, so an error answer must not carry settings beside the message.
    EXPECT_EQ(jsonOf(a), nlohmann::json({{"error", c.error}}));
  }
}

TEST(Settings, RefuseWhatDoesNotFitAndKeepTheOldValues) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  // Two kinds of refusal: 70000 and 0 parse as numbers but are no usable port and give the plain
  // text; the others have the wrong form or type, and the message names the field. In the fourth
  // body the port is fine, yet nothing of it may be stored.
  const std::array cases{
      Refusal{"Port=70000", "application/x-www-form-urlencoded", "invalid input"},
      Refusal{"Port=0", "application/x-www-form-urlencoded", "invalid input"},
      Refusal{"Port=abc", "application/x-www-form-urlencoded", "Port: parsing \"abc\": invalid syntax"},
      Refusal{"Port=28100&LocalPortExpose=yes", "application/x-www-form-urlencoded",
              "LocalPortExpose: parsing \"yes\": invalid syntax"},
      Refusal{R"({"Port": "28100"})", "application/json", "Port: expected an integer, found string"},
  };
  expectRefusals("/settings/save", cases);
  EXPECT_EQ(jsonOf(get(kPort, "/settings"))["Port"], 28100);
  EXPECT_FALSE(std::filesystem::exists(orvane.settingsFile()));
}

// The entry the server writes for itself in the fixture's fresh home.
std::filesystem::path autostartEntry(const Orvane& orvane) {
  return orvane.home().path() / ".config" / "autostart" / "orvane.desktop";
}

const std::string kOn = "{\"enabled\":true}\n";
const std::string kOff = "{\"enabled\":false}\n";

// The entry file itself is the setting. The test changes it through the server and by hand, and
// each following answer must match what is on disk.
TEST(StartAtLogin, FollowsTheEntryOnDiskWhoeverChangesIt) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  EXPECT_EQ(get(kPort, "/settings/autostart").body, kOff);

  EXPECT_EQ(post(kPort, "/settings/autostart", "Enabled=true", kForm).body, kOn);
  const std::string entry = readFile(autostartEntry(orvane));
  const auto program = std::filesystem::canonical(orvane.programDir() / "orvane");
  // The newlines on both sides match the whole line: no argument after the path, no quotes around
  // it.
  EXPECT_NE(entry.find("\nExec=" + program.string() + "\n"), std::string::npos) << entry;
  EXPECT_EQ(get(kPort, "/settings/autostart").body, kOn);
  EXPECT_FALSE(std::filesystem::exists(orvane.settingsFile())) << "nothing of it is stored in the settings";

  // The user removes it behind the server's back.
  std::filesystem::remove(autostartEntry(orvane));
  EXPECT_EQ(get(kPort, "/settings/autostart").body, kOff);

  // As the page sends it.
  const std::string on = "--XyZ\r\nContent-Disposition: form-data; name=\"Enabled\"\r\n\r\ntrue\r\n--XyZ--\r\n";
  EXPECT_EQ(post(kPort, "/settings/autostart", on, "multipart/form-data; boundary=XyZ").body, kOn);
  EXPECT_TRUE(std::filesystem::exists(autostartEntry(orvane)));
  EXPECT_EQ(post(kPort, "/settings/autostart", "Enabled=false", kForm).body, kOff);
  EXPECT_FALSE(std::filesystem::exists(autostartEntry(orvane)));
  EXPECT_EQ(get(kPort, "/settings/autostart").body, kOff);
}

TEST(StartAtLogin, RefusesAnythingButTrueOrFalseAndChangesNothing) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  // Only the two lower-case words count. A field left out fails like an empty one, and JSON true
  // is refused because this route wants a string, though /settings/save takes a JSON boolean.
  const std::array cases{
      Refusal{"Enabled=yes", "application/x-www-form-urlencoded", "Enabled: parsing \"yes\": invalid syntax"},
      Refusal{"Enabled=1", "application/x-www-form-urlencoded", "Enabled: parsing \"1\": invalid syntax"},
      Refusal{"Enabled=TRUE", "application/x-www-form-urlencoded", "Enabled: parsing \"TRUE\": invalid syntax"},
      Refusal{"Enabled=", "application/x-www-form-urlencoded", "Enabled: parsing \"\": invalid syntax"},
      Refusal{"", "application/x-www-form-urlencoded", "Enabled: parsing \"\": invalid syntax"},
      Refusal{R"({"Enabled": true})", "application/json", "Enabled: expected a string, found boolean"},
  };
  expectRefusals("/settings/autostart", cases);
  EXPECT_FALSE(std::filesystem::exists(autostartEntry(orvane)));
}

// With a plain file in the folder's place, the system can neither create the entry nor look it up.
// Switching off has to fail as well: this is not the same as an entry that is already gone, and
// the read must not report false either.
TEST(StartAtLogin, AFailedWriteIsAnErrorNotASuccess) {
  Orvane orvane(Orvane::TrayProgram::None);
  // A file where the autostart folder belongs.
  writeFile(autostartEntry(orvane).parent_path(), "not a folder");
  auto server = orvane.startServing();
  for (const char* form : {"Enabled=true", "Enabled=false"}) {
    SCOPED_TRACE(form);
    const Answer a = post(kPort, "/settings/autostart", form, kForm);
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(jsonOf(a).contains("error")) << a.body;
  }
  EXPECT_TRUE(jsonOf(get(kPort, "/settings/autostart")).contains("error"));
}

// A manifest server of the test's own; the server under test finds it through ORVANE_UPDATE_URL.
class Manifest {
 public:
  // Binds first and only then starts the thread, so a server started after this returns can
  // already connect. The handler holds this, so the object must stay where it is.
  explicit Manifest(std::string body) : body_(std::move(body)) {
    server_.Get("/orv_version.json", [this](const httplib::Request&, httplib::Response& res) {
      // Runs on a thread of httplib while the test reads the count; hence the atomic. body_ needs
      // no guard, as it is not written after construction.
      ++asked_;
      res.set_content(body_, "application/json");
    });
    EXPECT_TRUE(server_.bind_to_port("127.0.0.1", kManifestPort));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // stop makes listen_after_bind return, which lets join finish; the other way round it would wait
  // for ever.
  ~Manifest() {
    server_.stop();
    thread_.join();
  }
  int asked() const { return asked_; }

 private:
  std::string body_;
  std::atomic<int> asked_ = 0;
  httplib::Server server_;
  std::thread thread_;
};

// Version 2 is newer than the program's own, 1. The news has to reach /updates, the tray answer
// and the user's browser, and switching the notification off must take it back from the trays.
TEST(Updates, ANewerVersionIsAnnouncedToThePageAndTheTrays) {
  // Created before the fixture, so it is up when the first check comes and stays until the server
  // has gone.
  Manifest manifest(R"({"version":2,"release":"x"})");
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  ASSERT_TRUE(eventually([] { return jsonOf(get(kPort, "/updates"))["hasNew"] == true; }));
  EXPECT_EQ(get(kPort, "/updates").body, "{\"version\":2,\"release\":\"x\",\"hasNew\":true}\n");
  EXPECT_EQ(jsonOf(get(kPort, "/tray/5"))["has_new_version"], true);
  // The poller opens the page once, after the first-start page.
  EXPECT_TRUE(eventually([&] { return orvane.opened().size() == 2; }));

  post(kPort, "/settings/save", "Port=28100&NotifyUpdate=false", kForm);
  EXPECT_EQ(jsonOf(get(kPort, "/tray/5"))["has_new_version"], false);
}

TEST(Updates, TheSameVersionIsNoNewsUnlessTheManifestSaysSo) {
  {
    // The inner block ends the first server and its manifest, freeing 28100 and 28199 for the
    // second pair.
    Manifest same(R"({"version":1})");
    Orvane orvane(Orvane::TrayProgram::None);
    auto server = orvane.startServing();
    // The check fetches in a copy of the program, slow to start under the sanitizers.
    ASSERT_TRUE(eventually([] { return jsonOf(get(kPort, "/updates"))["version"] == 1; }, 30s));
    // Read only after version has gone from 0 to 1, so hasNew being false is the outcome of a
    // check and not just the value before it.
    EXPECT_EQ(get(kPort, "/updates").body, "{\"version\":1,\"release\":\"\",\"hasNew\":false}\n");
  }
  Manifest flagged(R"({"version":1,"hasNew":true})");
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  EXPECT_TRUE(eventually([] { return jsonOf(get(kPort, "/updates"))["hasNew"] == true; }, 30s));
}

// The maker's site hears from us only while the user wants to know: once at start, and then
// not for hours.
TEST(Updates, TheSiteIsAskedOnceAtStartAndNeverWhileNotificationIsOff) {
  for (const bool notify : {true, false}) {
    SCOPED_TRACE(notify ? "on" : "off");
    Manifest manifest(R"({"version":1})");
    Orvane orvane;
    // Host 5 starts by itself, which gives the test something to wait for: with notification off
    // there is no request to wait for.
    orvane.writeSettings(std::string(R"({"local_port":28100,"update_notify":)") + (notify ? "true" : "false") +
                         R"(,"tray_hosts":{"5":{"id":5,"name":"Early","auto_start":true}}})");
    auto server = orvane.startServing();
    // Right after its hosts have started, the server turns to the update check.
    ASSERT_TRUE(eventually([&] { return orvane.trayStarts().size() == 1; }));
    if (notify) {
      ASSERT_TRUE(eventually([&] { return manifest.asked() == 1; }, 30s));
    }
    // Absence needs time to show: the pause leaves room for a second request or, with notification
    // off, for a first.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(manifest.asked(), notify ? 1 : 0);
  }
}

struct Guarded {
  const char* method;
  const char* path;
  httplib::Headers headers;
  int status;
};

TEST(Guard, RefusesForeignHostNamesCrossSiteRequestsAndChangesWithoutASignOfThePage) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  const std::vector<Guarded> cases{
      {"POST", "/settings/save", {{"Origin", "http://evil.example"}}, 403},
      {"POST", "/settings/save", {{"Origin", "null"}}, 403},
      {"GET", "/tray/action/stop/5", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"GET", "/trays/", {{"Sec-Fetch-Site", "same-site"}}, 403},
      // Another name for this machine is how a page of another site reaches it.
      {"GET", "/trays/", {{"Host", "evil.example:28100"}}, 400},
      {"GET", "/trays/", {{"Host", "127.0.0.1.evil.example:28100"}}, 400},
      {"GET",
       "/",
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}},
       200},
      {"GET", "/", {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "image"}}, 403},
      {"POST", "/settings/save", {{"Origin", "http://127.0.0.1:28100"}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {"GET", "/trays/", {{"Host", "localhost:28100"}}, 200},
      {"GET", "/trays/", {{"Host", "[::1]:28100"}}, 200},
      {"GET", "/trays/", {{"Host", "127.8.9.10"}}, 200},
      // A change needs a sign of our own page, any one of three; reading needs none.
      {"POST", "/settings/save", {}, 403},
      {"POST", "/settings/save", {{"Origin", "http://127.0.0.1:28100"}}, 200},
      {"POST", "/settings/save", {{"Sec-Fetch-Site", "same-origin"}}, 200},
      {"POST", "/settings/save", {{"X-Requested-With", "XMLHttpRequest"}}, 200},
      {"POST", "/nothing", {}, 404},
      {"GET", "/trays/start", {}, 403},
      {"GET", "/trays/stop", {}, 403},
      {"GET", "/tray/action/start/5", {}, 403},
      {"GET", "/tray/action/stop/5", {}, 403},
      {"GET", "/trays/", {}, 200},
      {"GET", "/tray/status/5", {}, 200},
      {"GET", "/tray/key/", {}, 200},
      {"POST", "/settings/autostart", {}, 403},
      {"POST", "/settings/autostart", {{"Origin", "http://evil.example"}}, 403},
      {"GET", "/settings/autostart", {}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const Answer a = std::string_view(c.method) == "GET" ? getUnsigned(kPort, c.path, c.headers)
                                                         : postUnsigned(kPort, c.path, "Port=28100", kForm, c.headers);
    EXPECT_EQ(a.status, c.status);
    if (c.status == 400 || c.status == 403) {
      EXPECT_EQ(a.body, "");
    }
  }
}

// Fourteen characters long. With the nine of "Password=" before it, the raw sign-in body further
// down has 23 bytes, written there by hand as its Content-Length, so a password of another length
// means changing that number too.
const std::string kPassword = "tide-pool-4711";

Answer getSignedIn(const std::string& path, const std::string& cookie) {
  // The last argument goes out as raw text: here one header and the blank line that ends the head.
  // The cookie is the whole name=value pair that sessionCookieOf returns.
  return requestFromAnotherMachine(kPort, "GET", path, "Cookie: " + cookie + "\r\n\r\n");
}

// Returns a server that asks other machines to sign in with kPassword. It saves through loopback,
// which needs no sign-in, then waits until a connection from outside gets any status at all; 0
// means there was none.
std::unique_ptr<Child> exposedServer(const Orvane& orvane) {
  auto server = orvane.startServing();
  const Answer saved = post(kPort, "/settings/save", "Port=28100&LocalPortExpose=true&Password=" + kPassword, kForm);
  EXPECT_EQ(jsonOf(saved)["LocalPortExpose"], true) << saved.body;
  // The server listens again on every address just after it has answered.
  EXPECT_TRUE(eventually([] { return getFromAnotherMachine(kPort, "/trays/").status != 0; }, 1s));
  return server;
}

TEST(Guard, ProgramsOfAnotherUserAreRefused) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  // /user is what another user's start-up probe asks: it must not find its name, or ours.
  for (const char* path : {"/user", "/key", "/trays/", "/nothing"}) {
    SCOPED_TRACE(path);
    const auto a = requestAsAnotherUser(kPort, "GET", path);
    // Changing the user needs root; without it the result is empty and the whole test ends here as
    // skipped.
    if (!a) GTEST_SKIP() << "only root can run a caller as another user";
    // Even /nothing gives 403 and not 404, so the caller is judged before the route.
    EXPECT_EQ(a->status, 403);
    EXPECT_EQ(a->body, "");
  }
  EXPECT_EQ(get(kPort, "/trays/").status, 200);
}

// Goes from closed to exposed and back: from another machine the status is 0, then 401, then 0
// again. Loopback is asked after each change, because listening on other addresses must not cost
// it its access.
TEST(Guard, OtherMachinesCannotConnectUntilTheServerIsExposed) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = orvane.startServing();
  // Listening on the loopback address alone, the connection itself is refused.
  EXPECT_EQ(getFromAnotherMachine(kPort, "/trays/").status, 0);

  const Answer exposed = post(kPort, "/settings/save", "Port=28100&LocalPortExpose=true&Password=" + kPassword, kForm);
  EXPECT_EQ(jsonOf(exposed)["LocalPortExpose"], true);
  // The answer comes once the new address is bound: reached at once, and asked to sign in.
  EXPECT_EQ(getFromAnotherMachine(kPort, "/trays/").status, 401);
  EXPECT_EQ(get(kPort, "/key").status, 200);

  const Answer closed = post(kPort, "/settings/save", "Port=28100&LocalPortExpose=false", kForm);
  EXPECT_EQ(jsonOf(closed)["LocalPortExpose"], false);
  EXPECT_EQ(getFromAnotherMachine(kPort, "/trays/").status, 0);
  EXPECT_EQ(get(kPort, "/key").status, 200);
}

TEST(SignIn, OtherCallersSignInWithThePasswordAndThenReachEveryRoute) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = exposedServer(orvane);

  // Known and unknown paths must look alike from outside, so /nothing gives 401 here and not 404.
  for (const char* path : {"/trays/", "/key", "/settings", "/settings/autostart", "/css/mine.css", "/nothing"}) {
    SCOPED_TRACE(path);
    const Answer a = getFromAnotherMachine(kPort, path);
    EXPECT_EQ(a.status, 401);
    EXPECT_EQ(a.body, "");
  }
  const Answer page = getFromAnotherMachine(kPort, "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<form method=\"post\" action=\"/signin\">"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("name=\"Password\""), std::string::npos);
  // Self-contained: nothing it needs lies behind the sign-in.
  for (const char* outside : {"src=", "href=\"/", "href=\"css", "@import"}) {
    EXPECT_EQ(page.body.find(outside), std::string::npos) << outside;
  }

  const Answer wrong = signInFromAnotherMachine(kPort, "tide-pool-4712");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_NE(wrong.body.find("The password was wrong."), std::string::npos);
  EXPECT_EQ(sessionCookieOf(wrong), "");
  // Without a sign of the sign-in page, not even the sign-in is taken.
  EXPECT_EQ(requestFromAnotherMachine(kPort, "POST", "/signin",
                                      "Content-Type: " + kForm + "\r\nContent-Length: 23\r\n\r\nPassword=" + kPassword)
                .status,
            403);

  const Answer right = signInFromAnotherMachine(kPort, kPassword);
  // 303 makes the browser fetch / with GET, so reloading that page does not send the password
  // again.
  EXPECT_EQ(right.status, 303);
  EXPECT_NE(right.head.find("\r\nLocation: /\r\n"), std::string::npos) << right.head;
  const std::string cookie = sessionCookieOf(right);
  ASSERT_TRUE(cookie.starts_with("orvane_session="));
  EXPECT_GE(cookie.size() - std::string("orvane_session=").size(), 32u);  // 128 bits in hex at least
  EXPECT_EQ(getSignedIn("/trays/", cookie).status, 200);
  EXPECT_NE(getSignedIn("/", cookie).body.find("<title>Orvane settings</title>"), std::string::npos);
  // A valid key with one more character must fail: the value has to match whole, not by its
  // beginning.
  EXPECT_EQ(getSignedIn("/trays/", cookie + "0").status, 401);
  EXPECT_EQ(getSignedIn("/trays/", "orvane_session=").status, 401);
  EXPECT_NE(sessionCookieOf(signInFromAnotherMachine(kPort, kPassword)), cookie) << "every sign-in gets a key of its own";

  // A new password signs everyone out.
  post(kPort, "/settings/save", "Port=28100&LocalPortExpose=true&Password=another-one", kForm);
  EXPECT_EQ(getSignedIn("/trays/", cookie).status, 401);
  // Callers from this machine never sign in.
  EXPECT_EQ(get(kPort, "/trays/").status, 200);
}

// A page of another site whose name was made to resolve to 127.0.0.1 reaches the server from
// loopback, with its own name as Host and Origin and as a same-origin request. While exposed,
// only a loopback name lets a loopback caller in without signing in.
TEST(SignIn, ALoopbackCallerUnderAnotherNameSignsInLikeAnotherMachine) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = exposedServer(orvane);
  // The posted entry runs the script, and the script leaves this file: a status alone would not
  // show whether the command ran before the refusal.
  const auto ran = orvane.home().path() / "ran";
  const auto program = orvane.home().path() / "leaves-a-file.sh";
  writeFile(program, "#!/bin/sh\ntouch '" + ran.string() + "'\necho '{}'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::string form = "Name=n&Source=command&SourceCommand=" + httplib::detail::encode_query_param(program);
  struct Case {
    std::string host;
    bool signedIn;  // as this machine
  };
  const std::array cases{Case{"attacker.example:28100", false}, Case{"127.0.0.1.attacker.example", false},
                         Case{"127.0.0.1:28100", true}, Case{"localhost:28100", true}, Case{"[::1]", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // Clears what the case before may have left, since a leftover file would look like a run.
    // remove does not mind an absent one.
    std::filesystem::remove(ran);
    // Host, Origin and Sec-Fetch-Site agree with each other, so a check for cross-site requests
    // finds nothing; the name alone decides.
    const httplib::Headers headers{{"Host", c.host}, {"Origin", "http://" + c.host}, {"Sec-Fetch-Site", "same-origin"}};
    const Answer tried = postUnsigned(kPort, "/tray/entry/add/apiget/test", form, kForm, headers);
    EXPECT_EQ(tried.status, c.signedIn ? 200 : 401) << tried.body;
    EXPECT_EQ(std::filesystem::exists(ran), c.signedIn);
    const Answer page = getUnsigned(kPort, "/", headers);
    EXPECT_EQ(page.status, 200);
    // The status is 200 either way; which page comes back, the sign-in form or the settings, tells
    // the cases apart.
    EXPECT_EQ(page.body.find("action=\"/signin\"") != std::string::npos, !c.signedIn);
  }
}

// The first five sign-ins send guess0 to guess4 and fail as wrong. The sixth sends the right
// password and still gets 429 without a cookie, which shows that being right does not help it.
// exposedServer signs nobody in, so the count starts here at zero; all six have to fall within a
// minute.
TEST(SignIn, TheSixthWrongPasswordWithinAMinuteIsRefusedUnchecked) {
  Orvane orvane(Orvane::TrayProgram::None);
  auto server = exposedServer(orvane);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(signInFromAnotherMachine(kPort, "guess" + std::to_string(i)).status, 401) << i;
  const Answer sixth = signInFromAnotherMachine(kPort, kPassword);
  EXPECT_EQ(sixth.status, 429);
  EXPECT_EQ(sessionCookieOf(sixth), "");
  // Callers from this machine are not held up.
  EXPECT_EQ(get(kPort, "/trays/").status, 200);
}

}  // namespace
}  // namespace orvane::testing
