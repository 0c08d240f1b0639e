// Browsing the folders of this machine for the page's file picker.
#include <algorithm>

#include "orvane/server/filepick.h"

#include "orvane/filepick_rules.h"
#include "orvane/server/answers.h"
#include "orvane/server/binding.h"
#include "orvane/server/handlers.h"
#include "platform/platform.h"

namespace orvane::server {

namespace {

// Target is what was picked and Currentfolder the folder it was picked in; pickFile joins the two
// into one location.
struct filePickIn {
  bool NeedFolder = false;  // list folders only, and refuse a file
  std::string Currentfolder;
  std::string Target;

  static constexpr auto fields() {
    return std::tuple{field("needfolder", &filePickIn::NeedFolder), field("currentfolder", &filePickIn::Currentfolder),
                      field("target", &filePickIn::Target)};
  }
};

// A flag that is left out of the answer while it is false.
struct filePickEntry {
  bool IsDir = false;
  bool IsDrive = false;
  std::string Name{};

  static constexpr auto fields() {
    return std::tuple{field("isdir", &filePickEntry::IsDir), field("isdrive", &filePickEntry::IsDrive),
                      field("name", &filePickEntry::Name)};
  }
};

// Every member is left out while it is empty.
struct filePickOut {
  std::string Error{};
  std::string Location{};
  bool IsFile = false;
  std::vector<filePickEntry> Content{};

  static constexpr auto fields() {
    return std::tuple{field("error", &filePickOut::Error, true), field("location", &filePickOut::Location, true),
                      field("isfile", &filePickOut::IsFile, true), field("content", &filePickOut::Content, true)};
  }
};

// The rules of this system's paths.
constexpr const filepick::PathRules& kSystemRules =
    platform::kSeparator == '\\' ? filepick::kBackslashRules : filepick::kSlashRules;

// Looked up on the first call and kept until the program ends. A failed lookup is kept too, as an
// empty string, and is not tried again.
const std::string& homeDir() {
  static const std::string home = [] {
    auto user = platform::CurrentUser();
    return user ? user->home : std::string();
  }();
  return home;
}

// A failed query and an empty list give the same error. The drives keep the order the system gave;
// unlike folder contents they are not sorted.
filePickOut listDrives(const FolderAccess& access) {
  auto drives = access.drives();
  if (!drives || drives->empty()) return {.Error = "failed to find drives"};
  filePickOut out{.Location = std::string(filepick::kDrives)};
  for (auto& root : *drives) out.Content.push_back({.IsDir = true, .IsDrive = true, .Name = std::move(root)});
  return out;
}

filePickOut listLocation(const std::string& location, bool needFolder, const FolderAccess& access) {
  // Must come before the inspection, because this location is a marker for the list of drives and
  // not a path that could be inspected.
  if (location == filepick::kDrives) return listDrives(access);
  const platform::PathInfo info = access.inspect(location);
  // Each kind but Folder returns from within the switch, so the code after it can rely on having a
  // folder.
  switch (info.kind) {
    case platform::PathInfo::Kind::Missing:
      return {.Error = "no loc"};
    case platform::PathInfo::Kind::NotOpened:
      return {.Error = "invalid info invalid argument"};
    case platform::PathInfo::Kind::NoInfo:
      return {.Error = "invalid info " + info.error};
    case platform::PathInfo::Kind::File:
      // The refusal still sets IsFile, so the page can tell a file picked in place of a folder
      // from a location that could not be read.
      if (needFolder) return {.Error = "needfolder", .IsFile = true};
      return {.Location = location, .IsFile = true};
    case platform::PathInfo::Kind::Folder:
      break;
  }
  // Listing can fail even though the inspection found a folder, for instance when it may not be
  // read or has just been removed.
  auto names = access.list(location);
  if (!names) return {.Error = "failed to read dir"};
  filePickOut out{.Location = location};
  for (auto& entry : *names) {
    // With needFolder, a folder that holds only files gives an empty Content. That member is then
    // left out of the answer, and Location alone shows that the listing worked.
    if (needFolder && !entry.isFolder) continue;
    out.Content.push_back({.IsDir = entry.isFolder, .IsDrive = false, .Name = std::move(entry.name)});
  }
  // Byte order: "Zeta" before "alpha", folders and files mixed.
  std::sort(out.Content.begin(), out.Content.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  return out;
}

}  // namespace

// Failures are part of the JSON, in its error member, so the caller gets a complete answer in
// every case.
std::string FolderAnswer(const std::string& location, bool needFolder, const FolderAccess& access) {
  return ToJson(listLocation(location, needFolder, access));
}

void pickFile(App&, const httplib::Request& req, httplib::Response& res) {
  filePickIn in;
  (void)BindInto(req, in);  // what does not read stays empty
  // The kInit target opens the picker in the home folder and ignores Currentfolder. Any other
  // target is resolved against Currentfolder by the path rules of this system.
  const std::string location = in.Target == filepick::kInit
                                   ? homeDir()
                                   : filepick::findTarget(in.Target, in.Currentfolder, kSystemRules);
  // No access is passed, so the default FolderAccess reads the real system.
  AnswerRawJson(res, FolderAnswer(location, in.NeedFolder));
}

}  // namespace orvane::server
