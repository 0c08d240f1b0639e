#pragma once
// The tray process's life: its arguments, the description it fetches once, and the liveness
// check that ends it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "common/model.h"
#include "menulet/tray.h"
#include "platform/platform.h"

namespace orvane::menulet {

// Requests to our own server on loopback; one that hangs must not hold us for ever.
inline constexpr std::chrono::seconds kServerRequestTimeout{10};
inline constexpr std::chrono::seconds kLivenessPeriod{10};
// A server busy with a crowd of connections may leave a few checks unanswered; one that has
// answered nothing for this long is taken for gone.
inline constexpr std::chrono::seconds kServerSilenceLimit{30};

struct Args {
  std::string portString;  // ":" and the port, as received
  std::string clientID;    // the tray host's id, as received
};

// The first two arguments after the program name; nothing when one is missing or the first
// holds no ":".
std::optional<Args> checkArgs(const std::vector<std::string>& argv);

// The server's port in `portString` (":" and 1 to 65535); nothing for anything else, which no
// request can reach.
std::optional<int> ServerPort(std::string_view portString);
std::string DescriptionPath(const Args& args);
std::string LivenessPath(std::string_view hid);

// A description from the body of its answer; the status is not looked at.
Result<Response> DecodeDescription(std::string_view body);

// Decides, answer by answer, when the liveness check ends the process: at once on an empty
// body or exactly "false"; on a failed request only once the server has given no answer for
// kServerSilenceLimit. Anything else, whatever its status, is an answer and keeps it.
class Liveness {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Liveness(Clock::time_point lastAnswer) : lastAnswer_(lastAnswer) {}
  // `now` is when the request ended.
  bool Ends(const Result<HttpResponse>& answer, Clock::time_point now);

 private:
  Clock::time_point lastAnswer_;
};

// The start-up task: fetch, build the menu, then become the liveness task. Ends the process
// when the description request gets no answer at all; returns only when start-up stops on an
// answer it cannot use, leaving the process idle.
void onReady(Tray& tray, const std::vector<std::string>& argv);

}  // namespace orvane::menulet
