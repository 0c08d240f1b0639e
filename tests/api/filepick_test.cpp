// Browsing folders through the server's file picker.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "api/forms.h"

namespace orvane::testing {
namespace {

// Posts a current folder and a target to the server's /folderpick route and compares the JSON it
// answers, over a real folder tree on disk. The fixture builds the tree and adds a file to the
// home folder before it starts the server. The tests send their requests through pick, except the
// last, which posts the other two encodings itself. Parsed answers are compared where only the
// values count, and whole body strings where a missing member or the closing newline matters too.
Answer pick(const std::string& current, const std::string& target, bool needFolder = false) {
  return postForm("/folderpick",
                  {{"currentfolder", current}, {"target", target}, {"needfolder", needFolder ? "true" : "false"}});
}

// isdrive is fixed to false, so this fits folders and files; the entry of a drive is compared as
// text in the move test.
nlohmann::json entry(const std::string& name, bool isDir) {
  return {{"isdir", isDir}, {"isdrive", false}, {"name", name}};
}

// A folder of the test's own: b, A and a, the folders Zeta and empty, and a pipe in its own
// folder.
class FilePicker : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    writeFile(tree_.path() / "b", "b");
    writeFile(tree_.path() / "a", "a");
    fs::create_directory(tree_.path() / "A");
    fs::create_directory(tree_.path() / "Zeta");
    fs::create_directory(tree_.path() / "empty");
    fs::create_directory(tree_.path() / "pipes");
    // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without the
    // pipe.
    ASSERT_EQ(::mkfifo((tree_.path() / "pipes" / "fifo").c_str(), 0600), 0);
    writeFile(orvane_.home().path() / "hello.txt", "hi");
    server_ = orvane_.startServing();
  }
  std::string tree() const { return tree_.str(); }
  std::string home() const { return orvane_.home().str(); }

  TempDir tree_;
  Orvane orvane_{Orvane::TrayProgram::None};
  // Declared last and so destroyed first, before the Orvane it came from and the tree it lists.
  std::unique_ptr<Child> server_;
};

TEST_F(FilePicker, StartsInTheHomeFolderWhateverTheCurrentLocation) {
  const nlohmann::json expected = {{"location", home()}, {"content", {entry(".config", true), entry("hello.txt", false)}}};
  EXPECT_EQ(jsonOf(pick("", "# INIT")), expected);
  EXPECT_EQ(jsonOf(pick("/nowhere", "# INIT")), expected);
  EXPECT_EQ(jsonOf(pick("# Drives", "# INIT")), expected);
}

TEST_F(FilePicker, ListsAFolderInByteOrderWithFoldersAndFilesMixed) {
  const Answer a = pick(tree(), ".");
  EXPECT_EQ(a.status, 200);
  // Capitals have lower byte values than small letters: Z is 0x5A and a is 0x61, so Zeta comes
  // before a.
  EXPECT_EQ(jsonOf(a), nlohmann::json({{"location", tree()},
                                       {"content",
                                        {entry("A", true), entry("Zeta", true), entry("a", false), entry("b", false),
                                         entry("empty", true), entry("pipes", true)}}}));
  // needfolder takes the files a and b out of the six entries and leaves the four folders in the
  // same order.
  EXPECT_EQ(jsonOf(pick(tree(), ".", true))["content"],
            nlohmann::json({entry("A", true), entry("Zeta", true), entry("empty", true), entry("pipes", true)}));
  // An empty folder has no content member at all.
  EXPECT_EQ(pick(tree(), "empty").body, "{\"location\":\"" + tree() + "/empty\"}\n");
}

TEST_F(FilePicker, AFileIsAnsweredAsAFileAndRefusedWhereAFolderIsNeeded) {
  EXPECT_EQ(pick(tree(), "b").body, "{\"location\":\"" + tree() + "/b\",\"isfile\":true}\n");
  EXPECT_EQ(pick(tree(), "b", true).body, "{\"error\":\"needfolder\",\"isfile\":true}\n");
  // A pipe is not opened (that would wait for a writer): it is answered at once as a file.
  EXPECT_EQ(jsonOf(pick(tree() + "/pipes", "fifo"))["isfile"], true);
}

struct Move {
  std::string current;
  std::string target;
  std::string location;
};

TEST_F(FilePicker, MovesUpDownAndToTheDrives) {
  const std::string parent = std::filesystem::path(tree()).parent_path().string() + "/";
  // Going up leaves a slash at the end and going down does not. A slash at the end of the current
  // folder changes neither result. Above / comes the drives list, which is its own parent.
  const std::vector<Move> cases{
      {tree(), "A", tree() + "/A"},
      {tree() + "/", "A", tree() + "/A"},
      {tree() + "/A", "..", tree() + "/"},
      {tree() + "/A/", "..", tree() + "/"},
      {tree(), "..", parent},
      {"/tmp", "..", "/"},
      {"/", "..", "# Drives"},
      {"# Drives", "..", "# Drives"},
      {"# Drives", "/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current + " + " + c.target);
    EXPECT_EQ(jsonOf(pick(c.current, c.target))["location"], c.location);
  }
  EXPECT_EQ(pick("/", "..").body, "{\"location\":\"# Drives\",\"content\":[{\"isdir\":true,\"isdrive\":true,\"name\":\"/\"}]}\n");
}

TEST_F(FilePicker, RefusesWhatItCannotList) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"nothing-here", "{\"error\":\"no loc\"}\n"},
      // A file in the middle of the path: it exists in part but cannot be opened.
      {"b/inside", "{\"error\":\"invalid info invalid argument\"}\n"},
  };
  for (const auto& [target, body] : cases) {
    SCOPED_TRACE(target);
    const Answer a = pick(tree(), target);
    // A refusal also has status 200, so only the body tells it from a listing.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, body);
  }
}

TEST_F(FilePicker, ReadsUrlEncodedAndJsonRequestsToo) {
  EXPECT_EQ(jsonOf(postUrlEncoded("/folderpick", {{"currentfolder", tree()}, {"target", "Zeta"}}))["location"],
            tree() + "/Zeta");
  const nlohmann::json request = {{"currentfolder", tree()}, {"target", "."}, {"needfolder", true}};
  // Four entries instead of six show that needfolder was read from the JSON boolean.
  EXPECT_EQ(jsonOf(post(kPort, "/folderpick", request.dump(), "application/json"))["content"].size(), 4u);
}

}  // namespace
}  // namespace orvane::testing
