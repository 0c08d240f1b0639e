// The web clients on POSIX systems: requests to our own server on loopback with cpp-httplib's
// client; every address a user gave with libcurl, which is opened on first use instead of linked,
// so that a process that only talks to its server never maps it and its TLS stack.

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/platform.h"

namespace orvane::platform {
namespace {

// ---- our own server ----

struct Deadline {
  std::chrono::steady_clock::time_point at;
  bool none = false;
  bool passed() const { return !none && std::chrono::steady_clock::now() > at; }
};

std::string describe(httplib::Error error, int port) {
  const std::string where = "127.0.0.1 port " + std::to_string(port);
  switch (error) {
    case httplib::Error::Connection:
      return "cannot connect to " + where;
    case httplib::Error::ConnectionTimeout:
      return "connecting to " + where + " timed out";
    case httplib::Error::Read:
      return "the answer from " + where + " broke off or came too slowly";
    case httplib::Error::Write:
      return "cannot send the request to " + where;
    case httplib::Error::Canceled:  // only our readers cancel: past the time-out, or out of memory
      return "the request to " + where + " timed out or its answer is too large to hold";
    default:
      return "request to " + where + " failed: " + httplib::to_string(error);
  }
}

}  // namespace

Result<HttpResponse> LoopbackGet(int port, const std::string& path, std::chrono::milliseconds timeout) {
  // Each wait for the network is bounded by the time-out, and the readers give up once the
  // whole request has taken longer: a server that trickles its answer cannot hold us for long.
  const auto wait = timeout.count() > 0 ? timeout : std::chrono::hours(24);
  const Deadline deadline{std::chrono::steady_clock::now() + wait, timeout.count() <= 0};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(wait - seconds);

  httplib::ClientImpl client("127.0.0.1", port);
  client.set_url_encode(false);
  client.set_connection_timeout(seconds.count(), micros.count());
  client.set_read_timeout(seconds.count(), micros.count());
  client.set_write_timeout(seconds.count(), micros.count());

  HttpResponse response;
  auto result = client.Get(
      path, httplib::Headers{},
      [&](const httplib::Response& head) {
        response.status = head.status;
        return !deadline.passed();
      },
      [&](const char* data, size_t length) {
        try {
          response.body.append(data, length);
        } catch (const std::bad_alloc&) {
          return false;
        }
        return !deadline.passed();
      });
  if (deadline.passed()) return Error{"the request to 127.0.0.1 port " + std::to_string(port) + " timed out"};
  if (!result) return Error{describe(result.error(), port)};
  return response;
}

namespace {

// ---- libcurl, opened on first use ----

struct Curl {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_perform) easyPerform = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_strerror) easyStrerror = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
};

template <typename F>
bool bind(void* library, const char* name, F& target) {
  target = reinterpret_cast<F>(::dlsym(library, name));
  return target != nullptr;
}

// Opened once and never closed: OpenSSL pins itself in memory anyway.
Result<const Curl*> openCurl() {
  static std::once_flag once;
  static Curl curl;
  static std::string failure;
  std::call_once(once, [] {
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = ::dlerror();
      failure = std::string("cannot load the web client libcurl: ") + (why != nullptr ? why : "unknown error");
      return;
    }
    if (!(bind(library, "curl_global_init", curl.globalInit) && bind(library, "curl_easy_init", curl.easyInit) &&
          bind(library, "curl_easy_setopt", curl.easySetopt) && bind(library, "curl_easy_perform", curl.easyPerform) &&
          bind(library, "curl_easy_getinfo", curl.easyGetinfo) &&
          bind(library, "curl_easy_strerror", curl.easyStrerror) &&
          bind(library, "curl_easy_cleanup", curl.easyCleanup))) {
      failure = "the web client libcurl lacks a function this program needs";
      return;
    }
    // Not thread-safe itself; the once flag serialises it.
    if (curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) failure = "cannot initialise libcurl";
  });
  if (!failure.empty()) return Error{failure};
  return &curl;
}

constexpr long kMaxRedirects = 10;

struct Body {
  std::string text;
  bool tooLarge = false;
};

// Called from C: must not throw, so a failed allocation ends the transfer instead, as does a
// body past the limit.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
  auto& body = *static_cast<Body*>(target);
  const size_t bytes = size * count;
  if (body.text.size() + bytes > kFetchBodyLimit) {
    body.tooLarge = true;
    return 0;
  }
  try {
    body.text.append(data, bytes);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return bytes;
}

std::string describe(const Curl& curl, CURLcode code, const char* detail) {
  std::string message = curl.easyStrerror(code);
  std::string extra = detail;
  while (!extra.empty() && (extra.back() == '\n' || extra.back() == '\r')) extra.pop_back();
  if (!extra.empty()) message += ": " + extra;
  return message;
}

// A failed transfer, by its cause where a user can act on it.
std::string failureOf(const Curl& curl, CURL* handle, CURLcode code, const char* detail) {
  switch (code) {
    case CURLE_COULDNT_CONNECT: {
      long error = 0;
      curl.easyGetinfo(handle, CURLINFO_OS_ERRNO, &error);
      return std::string(error == ECONNREFUSED ? fetch_failure::kRefused : fetch_failure::kCannotConnect);
    }
    case CURLE_COULDNT_RESOLVE_HOST: return std::string(fetch_failure::kUnknownHost);
    case CURLE_OPERATION_TIMEDOUT: return std::string(fetch_failure::kTimedOut);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return std::string(fetch_failure::kNotAnAddress);
    default: return describe(curl, code, detail);
  }
}

Result<HttpResponse> curlGet(const std::string& url, std::chrono::milliseconds timeout) {
  auto opened = openCurl();
  if (!opened) return Error{opened.error()};
  const Curl& curl = **opened;
  auto cleanup = [&curl](CURL* handle) { curl.easyCleanup(handle); };
  std::unique_ptr<CURL, decltype(cleanup)> easy(curl.easyInit(), cleanup);
  if (!easy) return Error{"cannot create a libcurl handle"};
  CURL* h = easy.get();

  char detail[CURL_ERROR_SIZE] = {};
  HttpResponse response;
  Body body;
  CURLcode set = CURLE_OK;
  auto option = [&set](CURLcode code) {
    if (set == CURLE_OK) set = code;
  };
  option(curl.easySetopt(h, CURLOPT_ERRORBUFFER, detail));
  option(curl.easySetopt(h, CURLOPT_URL, url.c_str()));
  option(curl.easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  option(curl.easySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  option(curl.easySetopt(h, CURLOPT_FOLLOWLOCATION, 1L));
  option(curl.easySetopt(h, CURLOPT_MAXREDIRS, kMaxRedirects));
  // Signals would disturb a multi-threaded program; time-outs work without them.
  option(curl.easySetopt(h, CURLOPT_NOSIGNAL, 1L));
  option(curl.easySetopt(h, CURLOPT_WRITEFUNCTION, &appendBody));
  option(curl.easySetopt(h, CURLOPT_WRITEDATA, &body));
  if (timeout.count() > 0) {
    option(curl.easySetopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())));
  }
  if (set != CURLE_OK) return Error{describe(curl, set, detail)};

  CURLcode code = curl.easyPerform(h);
  if (body.tooLarge) return Error{std::string(fetch_failure::kTooLarge)};
  if (code != CURLE_OK) return Error{failureOf(curl, h, code, detail)};
  curl.easyGetinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(body.text);
  return response;
}

}  // namespace

Result<HttpResponse> HttpGet(const std::string& url, std::chrono::milliseconds timeout) {
  return curlGet(url, timeout);
}

// ---- requests in a copy of this program ----

namespace {

constexpr std::string_view kApartFlag = "--http-get-apart";
// Start-up of the copy, on top of the request's own time-out.
constexpr auto kApartSlack = std::chrono::seconds(5);
// The status line and the body: the helper stops at the body's limit, and we never hold more
// than that either.
constexpr std::size_t kApartOutputLimit = kFetchBodyLimit + 32;

// Reads to the end, the deadline or past `limit` bytes, whichever comes first.
std::string readAll(int fd, Deadline deadline, std::size_t limit, bool& late) {
  std::string out;
  char buffer[16384];
  for (;;) {
    int wait = -1;
    if (!deadline.none) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline.at - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        late = true;
        return out;
      }
      wait = static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return out;
    if (ready == 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
    if (out.size() > limit) return out;
  }
}

// Hands `text` to the other end of a socket; no SIGPIPE when that end is gone.
bool sendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

Result<HttpResponse> HttpGetApart(const std::string& url, std::chrono::milliseconds timeout) {
  // The address goes in through standard input: a command line is readable by every local user,
  // and addresses often carry keys.
  int in[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
    return Error{std::string("cannot make a socket pair: ") + std::strerror(errno)};
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(in[0]);
    ::close(in[1]);
    return Error{std::string("cannot make a pipe: ") + std::strerror(err)};
  }
  auto helper = Launch({.program = ProgramPath(),
                        .args = {std::string(kApartFlag), std::to_string(timeout.count())},
                        .input = in[1],
                        .output = fds[1]});
  ::close(in[1]);
  ::close(fds[1]);
  if (!helper) {
    ::close(in[0]);
    ::close(fds[0]);
    return Error{helper.error()};
  }
  const bool sent = sendAll(in[0], url);
  ::close(in[0]);
  bool late = false;
  const Deadline deadline{std::chrono::steady_clock::now() + timeout + kApartSlack, timeout.count() <= 0};
  const std::string output = sent ? readAll(fds[0], deadline, kApartOutputLimit, late) : std::string();
  ::close(fds[0]);
  const bool tooLarge = output.size() > kApartOutputLimit;
  if (late || tooLarge || !sent) (*helper)->Kill();
  const auto status = (*helper)->Wait();
  if (late) return Error{std::string(fetch_failure::kTimedOut)};
  if (tooLarge) return Error{std::string(fetch_failure::kTooLarge)};
  if (!sent || !status || (*status != 0 && *status != 1)) return Error{"the request helper for " + url + " failed"};
  if (*status == 1) return Error{output};
  // "<status>\n<body>"
  const auto newline = output.find('\n');
  HttpResponse response;
  if (newline == std::string::npos ||
      std::from_chars(output.data(), output.data() + newline, response.status).ptr != output.data() + newline) {
    return Error{"the request helper for " + url + " gave no answer"};
  }
  response.body = output.substr(newline + 1);
  return response;
}

std::optional<int> ServeHttpGetApart(int argc, char** argv) {
  if (argc != 3 || argv[1] != kApartFlag) return std::nullopt;
  std::int64_t millis = 0;
  const std::string_view text = argv[2];
  if (std::from_chars(text.data(), text.data() + text.size(), millis).ec != std::errc()) return 2;
  // Background work: loading the web client must not slow the server, which starts beside it.
  ::setpriority(PRIO_PROCESS, 0, 19);
  std::string url;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 2;
    if (n == 0) break;
    url.append(buffer, static_cast<size_t>(n));
  }
  auto answer = HttpGet(url, std::chrono::milliseconds(millis));
  const std::string output = answer ? std::to_string(answer->status) + "\n" + answer->body : answer.error();
  std::fwrite(output.data(), 1, output.size(), stdout);
  std::fflush(stdout);
  return answer ? 0 : 1;
}

}  // namespace orvane::platform
