#pragma once
// The answers every handler gives: JSON with a closing line break, bare text, the editing
// API's refusal, the empty 400 of the tray-host endpoints.

#include <string>
#include <string_view>

#include <httplib.h>

#include "common/json_record.h"

namespace orvane::server {

inline constexpr const char* kJsonType = "application/json; charset=UTF-8";
inline constexpr const char* kTextType = "text/plain; charset=UTF-8";

inline void AnswerRawJson(httplib::Response& res, std::string json, int status = 200) {
  res.status = status;
  json += '\n';
  // Moved, not copied: a tray description carries its whole icon.
  res.body = std::move(json);
  res.set_header("Content-Type", kJsonType);
}

template <class T>
void AnswerJson(httplib::Response& res, const T& value, int status = 200) {
  AnswerRawJson(res, ToJson(value), status);
}

inline void AnswerText(httplib::Response& res, std::string_view text) {
  res.status = 200;
  res.set_content(std::string(text), kTextType);
}

// A refused edit: status 200 and {"error": message}; the page looks for "error".
struct JError {
  std::string Error;
  static constexpr auto fields() { return std::tuple{field("error", &JError::Error)}; }
};

inline void AnswerJError(httplib::Response& res, std::string message) {
  AnswerJson(res, JError{std::move(message)});
}

// An action with nothing to return answers the JSON empty string.
inline void AnswerDone(httplib::Response& res) { AnswerRawJson(res, "\"\""); }

// Tells the browser to drop what this origin keeps, service workers included: any worker here was
// registered by a page of another program that held the port before us. The page stores nothing.
inline void ClearOriginStorage(httplib::Response& res) { res.set_header("Clear-Site-Data", "\"storage\""); }

// An id that is no number or names no host.
inline void AnswerBadRequest(httplib::Response& res) {
  res.status = 400;
  res.set_content("", kTextType);
}

}  // namespace orvane::server
