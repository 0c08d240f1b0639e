#pragma once
// Runs the real `orvane` from a program folder of the test's own, with a fresh home folder and
// a recording browser opener, and talks to it over HTTP.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "support/child.h"
#include "unit/temp_dir.h"

namespace orvane::testing {

using namespace std::chrono_literals;

// Polls `condition` until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s);

struct Answer {
  int status = 0;  // 0: no answer
  std::string body;
  std::string contentType;
  std::string head = {};  // status line and headers, where the exchange was read raw
};

// Requests as the page and scripts send them: with "X-Requested-With", the sign of our own page
// that every request that changes something needs.
Answer get(int port, const std::string& path, const httplib::Headers& headers = {});
Answer post(int port, const std::string& path, const std::string& body, const std::string& contentType,
            const httplib::Headers& headers = {});
// The same without that sign, as a form or a link of another site sends them.
Answer getUnsigned(int port, const std::string& path, const httplib::Headers& headers = {});
Answer postUnsigned(int port, const std::string& path, const std::string& body, const std::string& contentType,
                    const httplib::Headers& headers = {});
inline const httplib::Headers kPageSign{{"X-Requested-With", "XMLHttpRequest"}};

// The address of another machine on the network: the test namespace gives its loopback device
// this one too (api/netns.sh), so a caller bound to it reaches the server the way a neighbour does.
inline constexpr const char* kOtherMachine = "10.77.0.1";

// A request from another machine to this machine's network address: `method`, `path`, then
// `extra` (header lines, each ending in "\r\n", then an empty line and any body).
Answer requestFromAnotherMachine(int port, const std::string& method, const std::string& path,
                                 const std::string& extra = "\r\n");
Answer getFromAnotherMachine(int port, const std::string& path);

// The sign-in form as a browser on another machine posts it from the sign-in page.
Answer signInFromAnotherMachine(int port, const std::string& password);

// "orvane_session=<key>" of the answer's Set-Cookie header, with its attributes checked; empty
// when it sets none.
std::string sessionCookieOf(const Answer& a);
// A connection from another machine, for exchanges of the test's own; -1 when it is refused.
int connectFromAnotherMachine(int port);

// The same request from a program of another user of this machine (nobody) to the loopback
// address; nothing when the test cannot run one (only root can).
std::optional<Answer> requestAsAnotherUser(int port, const std::string& method, const std::string& path,
                                           const std::string& extra = "\r\n");

std::string buildDir();  // folder of the built programs

// A program folder with a copy of orvane (and optionally a tray program), a home folder and a
// recording `xdg-open` first on PATH.
class Orvane {
 public:
  enum class TrayProgram { None, Fake };
  explicit Orvane(TrayProgram tray = TrayProgram::Fake);

  std::filesystem::path settingsFile() const;
  void writeSettings(std::string_view content) const;
  Env env() const;

  std::unique_ptr<Child> start(const Env& extraEnv = {}) const;
  // Starts and waits until GET /key answers on `port`.
  std::unique_ptr<Child> startServing(int port = 28100, const Env& extraEnv = {}) const;

  // Addresses handed to the browser opener so far.
  std::vector<std::string> opened() const;
  // One line per start of the stand-in tray program: its pid and arguments, tab-separated.
  std::vector<std::string> trayStarts() const;

  const TempDir& home() const { return home_; }
  std::filesystem::path programDir() const { return programs_.path(); }

 private:
  TempDir programs_;
  TempDir home_;
  TempDir tools_;
};

}  // namespace orvane::testing
