// HttpGet on top of WinHTTP: the system's own client, with its certificate store and proxy.

#include "platform/text_win32.h"
// After windows.h.
#include <winhttp.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/platform.h"

namespace orvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kMaxRedirects = 10;

struct Internet {
  HINTERNET h = nullptr;
  Internet() = default;
  explicit Internet(HINTERNET handle) : h(handle) {}
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  ~Internet() {
    if (h != nullptr) ::WinHttpCloseHandle(h);
  }
};

std::string describe(DWORD code) {
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    // WinHTTP's texts live in its own module, not in the system's table.
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
        ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 ? Narrow(std::wstring_view(text, length)) : std::string();
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
      message.pop_back();
    }
    if (!message.empty()) return message;
    return "WinHTTP error " + std::to_string(code);
  }
  return SystemMessage(code);
}

// The common causes by the same words as on the other systems; others with the step and address.
Error failure(std::string_view step, const std::string& url) {
  const DWORD code = ::GetLastError();
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT: return Error{std::string(fetch_failure::kCannotConnect)};
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return Error{std::string(fetch_failure::kUnknownHost)};
    case ERROR_WINHTTP_TIMEOUT: return Error{std::string(fetch_failure::kTimedOut)};
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return Error{std::string(fetch_failure::kNotAnAddress)};
    default: return Error{std::string(step) + " " + url + ": " + describe(code)};
  }
}

bool isLoopback(std::wstring_view host) {
  return host == L"localhost" || host == L"::1" || host == L"[::1]" || host.starts_with(L"127.");
}

// Our own server on loopback must never go through a proxy; everything else takes the
// system's proxy settings. Sessions are safe to share between threads.
HINTERNET session(bool loopback) {
  static std::once_flag once;
  static HINTERNET direct = nullptr;
  static HINTERNET proxied = nullptr;
  std::call_once(once, [] {
    direct = ::WinHttpOpen(L"Orvane", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    proxied = ::WinHttpOpen(L"Orvane", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (proxied == nullptr) {  // before Windows 8.1
      proxied = ::WinHttpOpen(L"Orvane", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    }
  });
  return loopback ? direct : proxied;
}

// WinHTTP times each step on its own; giving every step only what is left of the whole
// keeps the request within its time-out.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds timeout) {
    if (timeout.count() > 0) end_ = Clock::now() + timeout;
  }
  // False once the time is up.
  bool apply(HINTERNET request) const {
    int ms = 0;  // no limit
    if (end_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end_ - Clock::now()).count();
      if (left <= 0) {
        ::SetLastError(ERROR_WINHTTP_TIMEOUT);
        return false;
      }
      ms = static_cast<int>(std::min<std::int64_t>(left, std::numeric_limits<int>::max()));
    }
    return ::WinHttpSetTimeouts(request, ms, ms, ms, ms) != FALSE;
  }

 private:
  std::optional<Clock::time_point> end_;
};

// A GET with at most `limit` bytes of body, when one is given.
Result<HttpResponse> get(const std::string& url, std::chrono::milliseconds timeout, std::optional<std::size_t> limit) {
  const Deadline deadline(timeout);
  const std::wstring wideUrl = Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wideUrl.c_str(), static_cast<DWORD>(wideUrl.size()), 0, &parts)) {
    return failure("address", url);
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return Error{std::string(fetch_failure::kNotAnAddress)};
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  const bool loopback = isLoopback(host);
  const HINTERNET client = session(loopback);
  if (client == nullptr) return failure("open a session for", url);
  Internet connection(::WinHttpConnect(client, host.c_str(), parts.nPort, 0));
  if (connection.h == nullptr) return failure("connect to", url);
  Internet request(::WinHttpOpenRequest(connection.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (request.h == nullptr) return failure("request", url);

  DWORD redirects = kMaxRedirects;
  ::WinHttpSetOption(request.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &redirects, sizeof redirects);
  // Like the other systems' client: no cookies kept between fetches, no Windows logon handed
  // to a server that asks for one. And no connection kept to our own server: it watches a
  // kept-alive connection every 10 ms, and the tray processes ask every 10 s, so it would
  // never rest.
  DWORD disabled = WINHTTP_DISABLE_COOKIES | (loopback ? WINHTTP_DISABLE_KEEP_ALIVE : 0);
  ::WinHttpSetOption(request.h, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  ::WinHttpSetOption(request.h, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);

  if (!deadline.apply(request.h) ||
      !::WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    return failure("send", url);
  }
  if (!deadline.apply(request.h) || !::WinHttpReceiveResponse(request.h, nullptr)) return failure("receive", url);

  HttpResponse response;
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
    return failure("read the status of", url);
  }
  response.status = static_cast<long>(status);

  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!deadline.apply(request.h) || !::WinHttpReadData(request.h, buf, sizeof buf, &n)) {
      return failure("read the body of", url);
    }
    if (n == 0) break;
    if (limit && response.body.size() + n > *limit) return Error{std::string(fetch_failure::kTooLarge)};
    response.body.append(buf, n);
  }
  return response;
}

}  // namespace

Result<HttpResponse> HttpGet(const std::string& url, std::chrono::milliseconds timeout) {
  return get(url, timeout, kFetchBodyLimit);
}

// The system's client serves our own server too: it costs a resident process nothing extra. Its
// answers (a tray host with its icons) have no limit but the server's own.
Result<HttpResponse> LoopbackGet(int port, const std::string& path, std::chrono::milliseconds timeout) {
  return get("http://127.0.0.1:" + std::to_string(port) + path, timeout, std::nullopt);
}

Result<HttpResponse> HttpGetApart(const std::string& url, std::chrono::milliseconds timeout) {
  return HttpGet(url, timeout);
}

std::optional<int> ServeHttpGetApart(int, char**) { return std::nullopt; }

}  // namespace orvane::platform
