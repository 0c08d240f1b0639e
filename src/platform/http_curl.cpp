// HttpGet on top of libcurl; shared by every system that has it.

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <new>

#include "platform/platform.h"

namespace orvane::platform {
namespace {

constexpr long kMaxRedirects = 10;

// curl_global_init is not thread-safe itself, and fetches start from several tasks.
bool GlobalInit() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result == CURLE_OK;
}

// Called from C: must not throw, so a failed allocation ends the transfer instead.
size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  size_t bytes = size * count;
  try {
    static_cast<std::string*>(target)->append(data, bytes);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return bytes;
}

std::string Describe(CURLcode code, const char* detail) {
  std::string message = curl_easy_strerror(code);
  std::string extra = detail;
  while (!extra.empty() && (extra.back() == '\n' || extra.back() == '\r')) extra.pop_back();
  if (!extra.empty()) message += ": " + extra;
  return message;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

}  // namespace

Result<HttpResponse> HttpGet(const std::string& url, std::chrono::milliseconds timeout) {
  if (!GlobalInit()) return Error{"cannot initialise libcurl"};
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Error{"cannot create a libcurl handle"};
  CURL* h = easy.get();

  char detail[CURL_ERROR_SIZE] = {};
  HttpResponse response;
  CURLcode set = CURLE_OK;
  auto option = [&set](CURLcode code) {
    if (set == CURLE_OK) set = code;
  };
  option(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail));
  option(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
  option(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  option(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  option(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
  option(curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects));
  // Signals would disturb a multi-threaded program; time-outs work without them.
  option(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  option(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &AppendBody));
  option(curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body));
  if (timeout.count() > 0) {
    option(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())));
  }
  if (set != CURLE_OK) return Error{Describe(set, detail)};

  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) return Error{Describe(code, detail)};
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace orvane::platform
