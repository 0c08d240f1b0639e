#include <string_view>

#include "orvane/server/answers.h"
#include "orvane/server/server.h"
#include "platform/platform.h"

namespace orvane::server {

namespace {

// "127.0.0.1:28100" gives "127.0.0.1", "[::1]:80" gives "[::1]", "localhost" stays.
std::string_view hostName(std::string_view host) {
  if (!host.empty() && host.front() == '[') return host.substr(0, host.find(']') + 1);
  return host.substr(0, host.find(':'));
}

bool isLoopbackName(std::string_view host) {
  const std::string_view name = hostName(host);
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

// "http://127.0.0.1:28100" gives "127.0.0.1:28100".
std::string_view originAuthority(std::string_view origin) {
  const auto scheme = origin.find("://");
  if (scheme == std::string_view::npos) return {};
  return origin.substr(scheme + 3);
}

// A page of another site must not drive this server: any web site open in the user's browser
// could otherwise add a command entry or read folder listings.
bool isCrossSite(const App& app, const httplib::Request& req) {
  const std::string host = req.get_header_value("Host");
  if (req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    if (originAuthority(origin) != host || host.empty()) return true;
  }
  const std::string site = req.get_header_value("Sec-Fetch-Site");
  if (site == "cross-site" || site == "same-site") {
    // Following a link to the settings page is fine; it changes nothing.
    const bool topLevelPage = req.method == "GET" && req.path == "/" &&
                              req.get_header_value("Sec-Fetch-Mode") == "navigate" &&
                              req.get_header_value("Sec-Fetch-Dest") == "document";
    if (!topLevelPage) return true;
  }
  // A foreign name for a loopback server is how a rebinding attack reaches it.
  if (!app.cfg.LocalPortExpose && req.has_header("Host") && !isLoopbackName(host)) return true;
  return false;
}

}  // namespace

bool Admit(const App& app, const httplib::Request& req, httplib::Response& res) {
  if (!app.cfg.LocalPortExpose && !platform::IsLoopbackAddress(req.remote_addr)) {
    AnswerBadRequest(res);
    return false;
  }
  if (isCrossSite(app, req)) {
    res.status = 403;
    res.set_content("", kTextType);
    return false;
  }
  return true;
}

}  // namespace orvane::server
