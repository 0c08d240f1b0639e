// A settings folder that cannot be written: a full file system and a read-only one, mounted over
// it in a mount namespace of this test's own. Every route that saves refuses with the system's
// reason, keeps what it holds as the file holds it, and leaves the file whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "api/forms.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// One host with an entry of each shape the routes touch: a submenu to move into, and an API
// entry that holds the panel, which a new one in the panel takes from it; and a plugin host.
constexpr std::string_view kSettings = R"({
  "local_port": 28100, "version": "0.1.0", "update_notify": true, "auto_restart": true, "local_port_expose": false,
  "tray_hosts": {"5": {
    "icon": {"IsDefault": true, "Defaultname": "brick", "B64": ""},
    "name": "Oak", "tooltip": "", "show_name": true, "id": 5, "auto_start": false,
    "tentries": [
      {"name": "Settings", "dtype": "settings", "tooltip": "", "data": null, "id": 0},
      {"name": "Search", "dtype": "openurl", "tooltip": "", "data": {"location": "https://example.com/"}, "id": 1},
      {"name": "Tools", "dtype": "submenu", "tooltip": "", "id": 2, "data": {"entries": [
        {"name": "List", "dtype": "command", "tooltip": "", "data": {"command": "ls"}, "id": 3}]}},
      {"name": "Feed", "dtype": "apiget", "tooltip": "", "id": 4, "data": {
        "apiurl": "http://127.0.0.1:28100/api/example", "interval": 60, "dtype": "nothing",
        "template_name": "Feed", "in_panel": true}}]},
    "6": {"icon": {"IsDefault": true, "Defaultname": "brick", "B64": ""}, "name": "Clock", "id": 6,
          "auto_start": false, "plugin": "clock.10s.sh"}}})";

// Each route that saves, with a request that it carries out on a writable folder.
const std::vector<std::pair<std::string, Fields>> kSavingRoutes = {
    {"/settings/save",
     {{"Port", "28100"}, {"NotifyUpdate", "false"}, {"LocalPortExpose", "true"}, {"Password", "a new password"}}},
    {"/trays/add", {{"Name", "Rowan"}, {"AutoStart", "true"}, {"Icontype", "default"}, {"IconDefault", "glass"}}},
    {"/tray/edit", {{"TargetID", "5"}, {"Name", "Renamed"}, {"Icontype", "default"}, {"IconDefault", "glass"}}},
    {"/tray/delete", {{"Target", "5"}}},
    {"/tray/entry/add/openurl", {{"TargetHost", "5"}, {"Name", "Maps"}, {"Location", "https://example.org/"}}},
    {"/tray/entry/add/openfolder", {{"TargetHost", "5"}, {"ID", "1"}, {"Name", "Home"}, {"Location", "/tmp"}}},
    {"/tray/entry/add/command", {{"TargetHost", "5"}, {"Parent", "2"}, {"Name", "Date"}, {"Command", "date"}}},
    {"/tray/entry/add/apiget",
     {{"TargetHost", "5"},
      {"Name", "Weather"},
      {"ApiURL", "http://127.0.0.1:28100/api/example"},
      {"DType", "nothing"},
      {"Interval", "60"},
      {"InPanel", "true"}}},
    {"/tray/entry/add/settings", {{"TargetHost", "5"}, {"ID", "0"}, {"Name", "Preferences"}}},
    {"/tray/entry/add/separator", {{"TargetHost", "5"}}},
    {"/tray/entry/add/submenu", {{"TargetHost", "5"}, {"Name", "More"}}},
    {"/tray/entry/swap", {{"TargetHost", "5"}, {"Swap", "0"}, {"With", "1"}}},
    {"/tray/entry/move", {{"TargetHost", "5"}, {"ID", "1"}, {"Parent", "2"}}},
    {"/tray/entry/delete", {{"TargetHost", "5"}, {"ID", "2"}}},
    {"/tray/plugin/save", {{"TargetID", "6"}, {"Timeout", "90"}}},
};

std::string systemText(int err) { return std::strerror(err); }

void mountOrFail(const char* source, const fs::path& target, const char* type, unsigned long flags,
                 const char* options) {
  ASSERT_EQ(::mount(source, target.c_str(), type, flags, options), 0)
      << "mount " << target << ": " << systemText(errno);
}

// A small tmpfs over the settings folder, holding the settings file, then made unwritable.
struct Unwritable {
  const char* name;
  const char* reason;
  void (*spoil)(const fs::path& folder);
  void (*mend)(const fs::path& folder);
};

fs::path fillerIn(const fs::path& folder) { return folder / "filler"; }

void fill(const fs::path& folder) {
  const int fd = ::open(fillerIn(folder).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << systemText(errno);
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  const int err = errno;
  ::close(fd);
  ASSERT_EQ(err, ENOSPC) << systemText(err);
}

void makeReadOnly(const fs::path& folder) { mountOrFail("none", folder, "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"); }
void makeWritable(const fs::path& folder) { mountOrFail("none", folder, "tmpfs", MS_REMOUNT, "size=1m"); }
void emptyOut(const fs::path& folder) { fs::remove(fillerIn(folder)); }

const Unwritable kUnwritable[] = {
    {"Full", "No space left on device", fill, emptyOut},
    {"ReadOnly", "Read-only file system", makeReadOnly, makeWritable},
};

class UnwritableSettings : public ::testing::TestWithParam<Unwritable> {
 protected:
  void SetUp() override {
    // Mounts made here stay in this process and the servers it starts.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << "unshare: " << systemText(errno);
    mountOrFail(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    folder_ = orvane_.settingsFile().parent_path();
    fs::create_directories(folder_);
    mountOrFail("none", folder_, "tmpfs", 0, "size=1m");
    mounted_ = true;
    orvane_.writeSettings(kSettings);
    fs::create_directory(folder_ / "plugins");
    fs::permissions(folder_ / "plugins", fs::perms::owner_all);
    writeFile(folder_ / "plugins" / "clock.10s.sh", "#!/bin/sh\ndate +%T\n");
    fs::permissions(folder_ / "plugins" / "clock.10s.sh", fs::perms::owner_all);
  }
  void TearDown() override {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }

  Orvane orvane_;
  fs::path folder_;
  bool mounted_ = false;
};

TEST_P(UnwritableSettings, EverySavingRouteRefusesWithTheReasonAndKeepsWhatTheFileHolds) {
  const Unwritable& kind = GetParam();
  auto server = orvane_.startServing();
  const Snapshot before = snapshot(orvane_);
  const std::string settingsBefore = get(kPort, "/settings").body;
  ASSERT_NO_FATAL_FAILURE(kind.spoil(folder_));

  for (const auto& [route, fields] : kSavingRoutes) {
    SCOPED_TRACE(route);
    const Answer a = postForm(route, fields);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, jerror(std::string("could not save the settings: ") + kind.reason));
    const Snapshot now = snapshot(orvane_);
    EXPECT_EQ(now.file, before.file);
    EXPECT_EQ(now.trays, before.trays);
    EXPECT_EQ(get(kPort, "/settings").body, settingsBefore);
  }
  EXPECT_FALSE(fs::exists(folder_ / "settings.json.tmp"));
  // The host added with "start by itself" was refused: nothing was started for it.
  EXPECT_TRUE(orvane_.trayStarts().empty());

  // Once the folder takes writes again, a save writes what the server held all along, and the
  // next start reads it back.
  ASSERT_NO_FATAL_FAILURE(kind.mend(folder_));
  const Answer saved =
      postForm("/settings/save",
               {{"Port", "28100"}, {"AutoRestart", "true"}, {"NotifyUpdate", "true"}, {"LocalPortExpose", "false"}});
  ASSERT_EQ(jsonOf(saved)["Port"], 28100) << saved.body;
  server->Kill();
  server = orvane_.startServing();
  EXPECT_EQ(get(kPort, "/trays/").body, before.trays);
  EXPECT_EQ(get(kPort, "/settings").body, settingsBefore);
}

std::string FolderName(const ::testing::TestParamInfo<Unwritable>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Folders, UnwritableSettings, ::testing::ValuesIn(kUnwritable), FolderName);

}  // namespace
}  // namespace orvane::testing
