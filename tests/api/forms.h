#pragma once
// Forms as the settings page sends them, and the checks shared by the editing API's tests.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/support.h"

namespace orvane::testing {

inline constexpr int kPort = 28100;

using Fields = std::vector<std::pair<std::string, std::string>>;

inline const std::string kBoundary = "----orvaneTestBoundary7MA4YWxk";

// A multipart form of text fields, as the page's FormData gives it.
inline std::string multipartBody(const Fields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

inline Answer postForm(const std::string& path, const Fields& fields) {
  return post(kPort, path, multipartBody(fields), "multipart/form-data; boundary=" + kBoundary);
}

inline Answer postUrlEncoded(const std::string& path, const Fields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += httplib::detail::encode_query_param(name) + "=" + httplib::detail::encode_query_param(value);
  }
  return post(kPort, path, body, "application/x-www-form-urlencoded");
}

// A file of the source tree, such as a built-in icon to upload.
inline std::string sourceFile(const std::string& path) {
  return readFile(std::filesystem::path(ORVANE_SOURCE_DIR) / path);
}

inline nlohmann::json jsonOf(const Answer& a) { return nlohmann::json::parse(a.body, nullptr, false); }

inline std::string jerror(const std::string& message) {
  return nlohmann::json({{"error", message}}).dump() + "\n";
}

// What a refusal must leave alone: the file and the registry as the page reads it.
struct Snapshot {
  std::string file;
  std::string trays;
  bool operator==(const Snapshot&) const = default;
};

inline Snapshot snapshot(const Orvane& orvane) {
  return {readFile(orvane.settingsFile()), get(kPort, "/trays/").body};
}

}  // namespace orvane::testing
