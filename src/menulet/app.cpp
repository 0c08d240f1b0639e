#include "menulet/app.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "common/json_record.h"
#include "menulet/actions.h"

namespace orvane::menulet {

namespace {

// A request to our server; a port no server can have gets no answer.
Result<HttpResponse> askServer(std::optional<int> port, const std::string& path) {
  if (!port) return Error{"no server port"};
  return platform::LoopbackGet(*port, path, kServerRequestTimeout);
}

[[noreturn]] void checkAlive(Tray& tray, std::optional<int> port, const std::string& path, Liveness liveness) {
  for (;;) {
    std::this_thread::sleep_for(kLivenessPeriod);
    const auto answer = askServer(port, path);
    if (liveness.Ends(answer, Liveness::Clock::now())) {
      // Other tasks are still running: leave without running destructors under them.
      std::fflush(stdout);
      tray.Remove();
      std::_Exit(0);
    }
  }
}

}  // namespace

std::optional<Args> checkArgs(const std::vector<std::string>& argv) {
  if (argv.size() < 3) return std::nullopt;
  Args args{.portString = argv[1], .clientID = argv[2]};
  if (args.portString.find(':') == std::string::npos) return std::nullopt;
  return args;
}

std::optional<int> ServerPort(std::string_view portString) {
  if (!portString.starts_with(':')) return std::nullopt;
  const std::string_view digits = portString.substr(1);
  int port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) {
    return std::nullopt;
  }
  return port;
}

std::string DescriptionPath(const Args& args) { return "/tray/" + args.clientID; }

std::string LivenessPath(std::string_view hid) { return "/tray/key/" + std::string(hid); }

Result<Response> DecodeDescription(std::string_view body) {
  auto parsed = ParseJson(body);
  if (!parsed) return Error{parsed.error()};
  Response description;
  if (auto read = ReadJson(*parsed, description); !read) return Error{read.error()};
  return description;
}

bool Liveness::Ends(const Result<HttpResponse>& answer, Clock::time_point now) {
  // A body that breaks off fails the whole request here, and counts as no answer.
  if (!answer) return now - lastAnswer_ >= kServerSilenceLimit;
  lastAnswer_ = now;
  return answer->body.empty() || answer->body == "false";
}

void onReady(Tray& tray, const std::vector<std::string>& argv) {
  const auto args = checkArgs(argv);
  if (!args) return;
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const auto port = ServerPort(args->portString);
  std::string livenessPath;
  Liveness::Clock::time_point answered;
  {
    // Each item keeps what it needs; the description itself (mostly its icon) is let go
    // before the process settles down for its long idle life.
    auto answer = askServer(port, DescriptionPath(*args));
    // No server answers: it is gone (killed before we asked), and with no key to check
    // nothing would ever end us.
    if (!answer) std::_Exit(0);
    answered = Liveness::Clock::now();
    const auto description = DecodeDescription(answer->body);
    if (!description) return;
    if (!createTray(tray, *description, args->portString)) return;
    livenessPath = LivenessPath(description->HID);
  }
#ifdef __GLIBC__
  // The fetch and the decoding left holes in the heap that nothing will fill again.
  malloc_trim(0);
#endif
  checkAlive(tray, port, livenessPath, Liveness(answered));
}

}  // namespace orvane::menulet
