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

// Whether one liveness answer ends the process: a failed request, an empty body, or exactly
// "false" does; anything else, whatever its status, keeps it.
bool LivenessEnds(const Result<HttpResponse>& answer);

// The start-up task: fetch, build the menu, then become the liveness task. Ends the process
// when the description request gets no answer at all; returns only when start-up stops on an
// answer it cannot use, leaving the process idle.
void onReady(Tray& tray, const std::vector<std::string>& argv);

}  // namespace orvane::menulet
