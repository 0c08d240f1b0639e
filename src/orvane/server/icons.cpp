// The built-in icon set for the page, and icon uploads into the upload cache.
#include <map>

#include "base/ascii.h"
#include "common/ico_directory.h"
#include "common/icons.h"
#include "orvane/icopic/icopic.h"
#include "orvane/server/answers.h"
#include "orvane/server/handlers.h"

namespace orvane::server {

namespace {

inline constexpr std::string_view kIconField = "icon";
inline constexpr std::string_view kIconType = "image/x-icon";

struct UploadError {
  std::string Error;
  static constexpr auto fields() { return std::tuple{field("Error", &UploadError::Error)}; }
};

// A declared length above this cannot be an allowed icon with the form around it; it is
// refused before a byte of it is kept.
constexpr std::uint64_t kFormAllowance = 64 * 1024;

void answerEmpty(httplib::Response& res, int status) {
  res.status = status;
  res.set_content("", kTextType);
}

}  // namespace

void iconsGet(App&, const httplib::Request&, httplib::Response& res) {
  // The set never changes: its answer is made once.
  static const std::string json = [] {
    std::map<std::string, std::string> all;
    for (const auto& name : icons::Names()) all.emplace(name, *icons::GetB64(name));
    return ToJson(all);
  }();
  AnswerRawJson(res, json);
}

void iconsAdd(App&, const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
  bool tooLarge = false;
  if (req.has_header("Content-Length")) {
    const auto declared = req.get_header_value<std::uint64_t>("Content-Length");
    tooLarge = declared > icopic::kMaxBytes + kFormAllowance;
  }
  // The body is always read to its end, so that the connection stays in step for the next
  // request; past the limit nothing of it is kept.
  if (!req.is_multipart_form_data()) {
    (void)reader([](const char*, std::size_t) { return true; });
    return answerEmpty(res, tooLarge ? 413 : 400);
  }
  bool found = false;
  bool inIcon = false;
  std::string contentType;
  std::string bytes;
  const bool read = reader(
      [&](const httplib::MultipartFormData& part) {
        // The first file part of that name is the upload; text fields do not count.
        inIcon = !found && !part.filename.empty() && EqualsIgnoringCase(part.name, kIconField);
        if (inIcon) {
          found = true;
          contentType = part.content_type;
        }
        return true;
      },
      [&](const char* data, std::size_t size) {
        if (!inIcon || tooLarge) return true;
        if (bytes.size() + size > icopic::kMaxBytes) {
          tooLarge = true;
          std::string().swap(bytes);
          return true;
        }
        bytes.append(data, size);
        return true;
      });
  if (tooLarge) return answerEmpty(res, 413);
  if (!read || !found) return answerEmpty(res, 400);
  // The part's own type, exactly: the page's file input sends this one for .ico files. What the
  // trays cannot read would only show as a blank icon later.
  if (contentType != kIconType ||
      !ReadIconDirectory(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))) {
    return AnswerJson(res, UploadError{"Is not an icon"});
  }
  AnswerJson(res, icopic::Uploads().Add(bytes));
}

}  // namespace orvane::server
