#include <string_view>

#include "base/ascii.h"
#include "orvane/server/answers.h"
#include "orvane/server/assets.h"
#include "orvane/server/server.h"
#include "platform/platform.h"

namespace orvane::server {

namespace {

// "127.0.0.1:28100" gives "127.0.0.1", "[::1]:80" gives "[::1]", "localhost" stays.
std::string_view hostName(std::string_view host) {
  if (!host.empty() && host.front() == '[') return host.substr(0, host.find(']') + 1);
  return host.substr(0, host.find(':'));
}

// "localhost", "[::1]" and any 127.x.y.z, with or without a port.
bool namesLoopback(std::string_view host) {
  std::string_view name = hostName(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  return EqualsIgnoringCase(name, "localhost") || platform::IsLoopbackAddress(std::string(name));
}

// A web page whose name was made to resolve to 127.0.0.1 connects from loopback too, but its
// browser still sends that name as the Host. Only a loopback peer that names loopback is ours;
// requests without a Host (HTTP/1.0 scripts) come from no browser.
bool fromThisMachine(const httplib::Request& req) {
  return platform::IsLoopbackAddress(req.remote_addr) &&
         (!req.has_header("Host") || namesLoopback(req.get_header_value("Host")));
}

// "http://127.0.0.1:28100" gives "127.0.0.1:28100".
std::string_view originAuthority(std::string_view origin) {
  const auto scheme = origin.find("://");
  if (scheme == std::string_view::npos) return {};
  return origin.substr(scheme + 3);
}

// A page of another site must not drive this server: any web site open in the user's browser
// could otherwise add a command entry or read folder listings.
bool isCrossSite(const httplib::Request& req) {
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
  return false;
}

// A form or a link of another site can send a request without an Origin and without
// Sec-Fetch-Site (older browsers, some redirects), but cannot add a header of its own: that takes
// a CORS preflight, which this server never grants. Our page sends X-Requested-With.
bool comesFromOurPage(const httplib::Request& req) {
  const std::string host = req.get_header_value("Host");
  return (!host.empty() && req.get_header_value("Origin") == "http://" + host) ||
         req.get_header_value("Sec-Fetch-Site") == "same-origin" || req.has_header("X-Requested-With");
}

// The session key of a "Cookie: a=1; orvane_session=<key>" header, or nothing.
std::string sessionOf(const httplib::Request& req) {
  const std::string cookies = req.get_header_value("Cookie");
  std::string_view rest = cookies;
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    std::string_view cookie = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (cookie.starts_with(' ')) cookie.remove_prefix(1);
    const std::string_view name = kSessionCookie;
    if (cookie.starts_with(name) && cookie.substr(name.size()).starts_with('=')) {
      return std::string(cookie.substr(name.size() + 1));
    }
  }
  return {};
}

bool refuse(httplib::Response& res, int status) {
  res.status = status;
  res.set_content("", kTextType);
  return false;
}

}  // namespace

bool Admit(App& app, const httplib::Request& req, httplib::Response& res) {
  // The browser's fetch of a service worker's script: this server has none, so the worker was
  // registered by another program on our port. Its update check is told to drop it.
  if (req.get_header_value("Service-Worker") == "script") {
    ClearOriginStorage(res);
    return refuse(res, 403);
  }
  const bool local = fromThisMachine(req);
  const RouteMarks route = MarksOf(req);
  if (!local && !app.cfg.LocalPortExpose) return refuse(res, 400);
  if (isCrossSite(req)) return refuse(res, 403);
  if (route.changes && !comesFromOurPage(req)) return refuse(res, 403);
  if (!local && !route.beforeSignIn && !app.signIns.Holds(sessionOf(req))) {
    if (req.method != "GET" || req.path != "/") return refuse(res, 401);
    AnswerSignInPage(res, 200, "");
    return false;
  }
  return true;
}

}  // namespace orvane::server
