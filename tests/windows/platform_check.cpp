// The Windows platform layer against Windows itself (under wine in CI): processes with their
// command lines, handles and lifetimes, the PATH search, files and folders with non-ASCII names, the
// listener options, the owner of a loopback connection and WinHTTP against a local server.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include "platform/platform.h"
#include "platform/text_win32.h"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Folder of the running test program. The tests look for arg_echo.exe here, so both programs must
// sit in one folder, whatever the current directory is.
fs::path ownFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, n)).parent_path();
}

// wstring() hands over the path's native characters unconverted, so Narrow alone decides how names
// such as 日本 are encoded for the platform layer.
std::string utf8(const fs::path& path) { return Narrow(path.wstring()); }

// A fresh folder below the system's temporary folder, with a name that is not ASCII.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    // The process id keeps parallel runs apart and the counter keeps folders within one run apart:
    // the second folder of process 4242 is orvane-check-4242-2-Grüße-日本.
    path_ = fs::path(base) / (L"orvane-check-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter_) + L"-Grüße-日本");
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // With an error code to fill, a removal that fails, say because a file is still open, does not
    // throw out of the destructor, which would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// Splits a report into its arguments, each closed by a null byte. The bytes of "a b", null, null
// give "a b" and "", so empty arguments survive. A file that cannot be opened gives an empty list.
std::vector<std::string> echoed(const fs::path& file) {
  // Binary mode, because text mode would turn CR LF into LF and change the bytes under comparison.
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\0', at);
    args.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

// Polls 100 times at 100 ms, so it gives up after about ten seconds. It serves programs that are
// started without anything to wait on.
bool appears(const fs::path& file) {
  for (int i = 0; i < 100; ++i) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

TEST(Process, EveryArgumentArrivesUnchangedAndTheExitCodeComesBack) {
  TempFolder temp;
  const fs::path out = temp.path() / L"args";
  // Set in this process before Launch, so that the child inherits it and writes its report there.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ECHO_OUT", out.c_str()));
  const std::vector<std::vector<std::string>> lists{
      {":28100", "5"},
      {"", "a b", "", "\t"},
      {R"("quoted")", R"(in"side)", R"(")", R"(\")"},
      {R"(C:\My Dir\)", R"(end\\)", R"(a\\\"b)", R"(\\server\share)"},
      {"Grüße 日本", "& echo pwned", "%PATH%", "|more"},
  };
  for (const auto& args : lists) {
    // Without this, a child that wrote nothing would be judged by the previous list's report.
    fs::remove(out);
    auto process = Launch({.program = utf8(ownFolder() / L"arg_echo.exe"), .args = args});
    ASSERT_TRUE(process) << process.error();
    EXPECT_GT((*process)->Id(), 0);
    // The report is read only after the child has ended, when it is complete.
    auto code = (*process)->Wait();
    ASSERT_TRUE(code) << code.error();
    EXPECT_EQ(*code, 7);
    EXPECT_EQ(echoed(out), args);
  }
}

TEST(Process, KillEndsAProgramThatWouldRunForEver) {
  auto process = Launch({.program = utf8(ownFolder() / L"arg_echo.exe"), .args = {"--wait"}});
  ASSERT_TRUE(process) << process.error();
  // An empty result means the time ran out with the program still running, so Kill really has
  // something to end.
  EXPECT_FALSE((*process)->WaitFor(100ms));
  (*process)->Kill();
  const auto ended = (*process)->WaitFor(10s);
  // Two layers: the optional tells whether the program ended in time, the result inside it whether
  // its exit status could be read.
  ASSERT_TRUE(ended);
  EXPECT_TRUE(*ended);
  (*process)->Kill();  // once more, after its end: harmless
}

// A program with a window closes when asked, even one asked before its window exists; one
// without is killed once the grace has passed, and not before.
TEST(Process, EndAsksTheProgramToCloseAndKillsItAfterTheGrace) {
  struct Case {
    const char* mode;
    bool closes;
    int status;  // 8: closed when asked; 1: killed
  };
  for (const Case& c : {Case{"--until-closed", true, 8}, Case{"--wait", false, 1}}) {
    SCOPED_TRACE(c.mode);
    auto process = Launch({.program = utf8(ownFolder() / L"arg_echo.exe"), .args = {c.mode}});
    ASSERT_TRUE(process) << process.error();
    (*process)->End(5s);
    if (!c.closes) {
      // Half a second into the grace of five, a program that ignores the request must still be
      // running. The other mode is not checked here, since it may close at once.
      EXPECT_FALSE((*process)->WaitFor(500ms));
    }
    // Ten seconds outlast the five of the grace, so the killed program's status arrives within
    // this wait too.
    const auto ended = (*process)->WaitFor(10s);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(*ended) << ended->error();
    EXPECT_EQ(**ended, c.status);
  }
}

TEST(Process, LaunchingWhatIsNotThereFails) {
  struct Case {
    std::string program;
    bool searchPath;
  };
  // A full path to a missing file, a bare name that the PATH search cannot find, and an empty
  // name.
  const Case cases[] = {{utf8(ownFolder() / L"no-such-program.exe"), false}, {"no-such-program", true}, {"", false}};
  for (const auto& c : cases) EXPECT_FALSE(Launch({.program = c.program, .searchPath = c.searchPath})) << c.program;
}

TEST(Process, OutputGoesToAGivenHandle) {
  TempFolder temp;
  const fs::path out = temp.path() / L"output";
  // With "-" the child reports to its standard output instead of a file. The variable stays set
  // for the rest of the process, so a test that depends on it sets its own value first.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ECHO_OUT", L"-"));
  // No security attributes are given, so this handle is not inheritable as it stands; the child
  // can use it only if Launch passes it on.
  const HANDLE file = ::CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::vector<std::string> args{"a b", "", R"("q")"};
  auto process = Launch({.program = utf8(ownFolder() / L"arg_echo.exe"), .args = args, .output = file});
  ::CloseHandle(file);
  // Our handle is already closed here, possibly before the child has written anything, so the
  // child must hold one of its own.
  ASSERT_TRUE(process) << process.error();
  EXPECT_EQ(*(*process)->Wait(), 7);
  EXPECT_EQ(echoed(out), args);
}

TEST(Process, DroppingEndsASupervisedProgramAndLeavesADetachedOneRunning) {
  for (const bool detached : {false, true}) {
    auto process = Launch({.program = utf8(ownFolder() / L"arg_echo.exe"), .args = {"--wait"}, .detached = detached});
    ASSERT_TRUE(process) << process.error();
    // A second handle, opened before the Process object goes. It stays valid afterwards and keeps
    // the process id from being reused, so the wait below is sure to concern this program.
    const HANDLE watched =
        ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>((*process)->Id()));
    ASSERT_NE(watched, nullptr);
    // Destroys the Process object itself; what that does to the running program is what this test
    // checks.
    process.value().reset();
    // The detached program must still be running after 300 ms, while the supervised one gets up to
    // ten seconds to end. The clean-up below then ends the detached one, which would otherwise
    // stay behind.
    EXPECT_EQ(::WaitForSingleObject(watched, detached ? 300 : 10000), detached ? WAIT_TIMEOUT : WAIT_OBJECT_0)
        << detached;
    ::TerminateProcess(watched, 1);
    ::CloseHandle(watched);
  }
}

TEST(StartDetached, FindsABareNameAlongPathWithPathext) {
  TempFolder temp;
  const fs::path out = temp.path() / L"detached";
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ECHO_OUT", out.c_str()));
  // The temporary folder comes first and holds no arg_echo, so the search must go on to the second
  // entry.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"PATH", (temp.path().wstring() + L";" + ownFolder().wstring()).c_str()));
  // The name is given without an extension: .COM finds nothing, and .EXE must be tried next.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"PATHEXT", L".COM;.EXE"));
  auto started = StartDetached("arg_echo", {"x y", ""});
  ASSERT_TRUE(started) << started.error();
  // StartDetached is used here only for success or failure, so the report's appearance is the sign
  // that the program ran.
  ASSERT_TRUE(appears(out));
  EXPECT_EQ(echoed(out), (std::vector<std::string>{"x y", ""}));

  EXPECT_FALSE(StartDetached("no-such-program", {}));
  EXPECT_FALSE(StartDetached("", {}));
}

// A console program started in the background (a plugin, a menu's command, an entry's command)
// gets a console without a window: this program has no console to hand over, as the tray and the
// server have none, and a new console's window would take the keyboard from the user's work.
TEST(ConsoleWindow, NoneForAConsoleProgramStartedInTheBackground) {
  TempFolder temp;
  const std::string echo = utf8(ownFolder() / L"arg_echo.exe");
  // The program inside a batch file gets the command interpreter's console.
  const fs::path batch = temp.path() / L"plugin.cmd";
  // The @ keeps the command interpreter from printing the line itself, which would land in the
  // captured output ahead of the report. The inner quotes allow for spaces in the path.
  std::ofstream(batch, std::ios::binary) << "@\"" << echo << "\" --console-window\r\n";
  const fs::path out = temp.path() / L"report";
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ECHO_OUT", out.c_str()));
  // Overrides ECHO_OUT for this one command, so the report comes back in the captured output and
  // is cut at its first null byte. A failed run returns its error text, which then shows up in the
  // failed comparison.
  const auto ranToEnd = [](const ProgramAndArguments& command) {
    auto ran = RunToEnd(command, {.environment = {{"ECHO_OUT", "-"}}});
    return ran ? ran->output.substr(0, ran->output.find('\0')) : ran.error();
  };
  // For the two ways of starting that capture no output: the report is taken from the file
  // ECHO_OUT names in this process.
  const auto reported = [&out] { return appears(out) ? echoed(out).front() : std::string("no report"); };
  struct Case {
    const char* how;
    std::function<std::string()> report;
  };
  // The lambdas refer to the locals above and run only in the loop below, while those still exist.
  const Case cases[] = {
      {"run to its end",
       [&] {
         return ranToEnd({echo, {"--console-window"}});
       }},
      {"a batch file run to its end",
       [&] {
         return ranToEnd({utf8(batch), {}});
       }},
      {"launched",
       [&] {
         auto process = Launch({.program = echo, .args = {"--console-window"}});
         return process && (*process)->Wait() ? reported() : std::string("not run");
       }},
      {"detached", [&] { return StartDetached(echo, {"--console-window"}) ? reported() : std::string("not run"); }},
  };
  for (const auto& c : cases) {
    // The launched and the detached case report to the same file. Left in place, the first report
    // would be found at once and pass for the second.
    fs::remove(out);
    EXPECT_EQ(c.report(), "no window") << c.how;
  }
}

TEST(Files, AreWrittenWholeReadBackAndListedUnderNonAsciiNames) {
  TempFolder temp;
  // Neither of the two levels exists yet, so EnsureDirectory has to create the parent as well.
  const std::string folder = utf8(temp.path() / L"Drelling" / L"Ørvane");
  ASSERT_TRUE(EnsureDirectory(folder));
  ASSERT_TRUE(EnsureDirectory(folder)) << "an existing folder is fine";
  const std::string file = folder + "\\settings.json";
  ASSERT_TRUE(WriteFileAtomic(file, "first"));
  // The second write has to replace an existing file, not just create a new one.
  ASSERT_TRUE(WriteFileAtomic(file, "second, longer"));
  auto read = ReadFile(file);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "second, longer");

  ASSERT_TRUE(EnsureDirectory(folder + "\\sub"));
  auto listed = ListDirectory(folder);
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::pair<std::string, bool>> names;
  for (const auto& entry : *listed) names.emplace_back(entry.name, entry.isFolder);
  // Sorted so that the check does not depend on the order in which the folder is listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::pair<std::string, bool>>{{"settings.json", false}, {"sub", true}}))
      << "nothing but the file and the folder: no temporary file left";

  EXPECT_EQ(InspectPath(folder).kind, PathInfo::Kind::Folder);
  EXPECT_EQ(InspectPath(file).kind, PathInfo::Kind::File);
  EXPECT_EQ(InspectPath(folder + "\\missing").kind, PathInfo::Kind::Missing);
  EXPECT_EQ(InspectPath("C:\\NUL").kind, PathInfo::Kind::File) << "a device, never opened";

  ReadOutcome outcome;
  EXPECT_FALSE(ReadFile(folder + "\\missing", &outcome));
  // Tells a file that is absent from one that exists but could not be read.
  EXPECT_TRUE(outcome.missing);
  EXPECT_FALSE(EnsureDirectory(file)) << "a file where the folder should be";
  // The parent is a file, so no folder can be made below it.
  EXPECT_FALSE(EnsureDirectory(file + "\\below"));
}

TEST(Folders, DrivesIncludeTheSystemDrive) {
  auto drives = Drives();
  ASSERT_TRUE(drives) << drives.error();
  // Drives are expected as root paths with their backslash, the form ListDirectory is given next.
  EXPECT_NE(std::find(drives->begin(), drives->end(), "C:\\"), drives->end());
  auto root = ListDirectory("C:\\");
  ASSERT_TRUE(root) << root.error();
  EXPECT_FALSE(root->empty());
}

TEST(User, HasANameAProfileFolderAndItsRoamingFolder) {
  auto user = CurrentUser();
  ASSERT_TRUE(user) << user.error();
  EXPECT_FALSE(user->name.empty());
  EXPECT_EQ(InspectPath(user->home).kind, PathInfo::Kind::Folder) << user->home;
  // Without a closing backslash, appending "\AppData\Roaming" gives exactly one separator.
  EXPECT_NE(user->home.back(), '\\');
  EXPECT_EQ(ConfigRoot(*user), user->home + "\\AppData\\Roaming");
}

TEST(ProgramPath, IsThisProgramsFile) {
  const std::string path = ProgramPath();
  // The leading backslash demands a path with a folder in it and the whole file name. Renaming the
  // test program's target breaks this check.
  EXPECT_TRUE(path.ends_with("\\platform_check.exe")) << path;
  EXPECT_EQ(InspectPath(path).kind, PathInfo::Kind::File);
}

TEST(OpenFolder, DoesNothingWithoutSystemRoot) {
  wchar_t saved[MAX_PATH];
  // n is 0 when the variable is not set, and then nothing is put back. Otherwise it is restored,
  // because later tests run in this same process.
  const DWORD n = ::GetEnvironmentVariableW(L"SystemRoot", saved, MAX_PATH);
  ::SetEnvironmentVariableW(L"SystemRoot", nullptr);
  EXPECT_FALSE(OpenFolder("C:\\"));
  if (n > 0) ::SetEnvironmentVariableW(L"SystemRoot", saved);
}

TEST(OpenAddress, HandsNoPathToTheShell) {
  // A drive letter with its colon looks like an address scheme, "c:" like "http:", so both slash
  // styles are tried, and then a bare file name.
  EXPECT_FALSE(OpenAddress("C:\\windows\\system32\\notepad.exe"));
  EXPECT_FALSE(OpenAddress("c:/windows/system32/notepad.exe"));
  EXPECT_FALSE(OpenAddress("notepad.exe"));
}

TEST(Listener, ASecondServerCannotTakeAPortInUse) {
  // Returns a listening socket, or INVALID_SOCKET with inUse filled in. On success inUse is left
  // untouched.
  const auto listen = [](std::uint16_t port, bool* inUse) {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Must come before bind, which is when Windows applies the options on sharing an address.
    SetListenerOptions(static_cast<std::intptr_t>(s));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_ANY);
    // On failure the error is examined before closesocket, which could overwrite the thread's last
    // error.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0) {
      *inUse = LastErrorIsAddressInUse();
      ::closesocket(s);
      return INVALID_SOCKET;
    }
    return s;
  };
  WSADATA wsa;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  bool inUse = false;
  const SOCKET first = listen(28190, &inUse);
  ASSERT_NE(first, INVALID_SOCKET);
  EXPECT_EQ(listen(28190, &inUse), INVALID_SOCKET);
  // The first call succeeded and left this false, so a true value can only come from the second.
  EXPECT_TRUE(inUse);
  ::closesocket(first);
  ::WSACleanup();
}

// The accept loop polls with a long time-out here (CMakeLists.txt): stop() must still end
// an idle server at once, since closing the listener ends the poll.
TEST(Listener, StopEndsAnIdleServerAtOnce) {
  // Shared with the serving thread, which may outlive a failed check.
  auto server = std::make_shared<httplib::Server>();
  // Bound on this thread, so the port is already open when the serving thread starts.
  ASSERT_GT(server->bind_to_any_port("127.0.0.1"), 0);
  std::promise<void> ended;
  // A future taken from a promise does not block when destroyed, unlike one from std::async, so a
  // failed check below ends the test even if the server never stops.
  auto done = ended.get_future();
  // The lambda holds its own reference to the server and owns the promise; it is mutable because
  // set_value changes that promise.
  std::thread([server, ended = std::move(ended)]() mutable {
    server->listen_after_bind();
    ended.set_value();
  }).detach();
  while (!server->is_running()) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);  // well inside the poll
  server->stop();
  ASSERT_EQ(done.wait_for(1s), std::future_status::ready) << "listen() still waits after stop()";
}

// A listener of ours on 127.0.0.1 at a port the system picks; `address` is where it listens.
SOCKET loopbackListener(sockaddr_in& address) {
  const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Zeroing also sets the port to 0, which asks the system to choose one. getsockname then writes
  // the chosen port into the same structure, in network byte order.
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(listener);
    return INVALID_SOCKET;
  }
  return listener;
}

// Our own connection over the loopback device, found in the TCP table with its process's user.
TEST(PeerIsThisUser, AcceptsOurOwnConnectionAndRefusesASocketWithoutPeer) {
  WSADATA wsa;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  sockaddr_in address{};
  const SOCKET listener = loopbackListener(address);
  ASSERT_NE(listener, INVALID_SOCKET);
  const SOCKET caller = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Succeeds before accept is called, since the system completes the connection into the
  // listener's queue. One thread can therefore play both sides.
  ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const SOCKET served = ::accept(listener, nullptr, nullptr);
  ASSERT_NE(served, INVALID_SOCKET);
  // The served socket's peer is the caller socket of this same process, hence the same user. The
  // listener below is connected to nobody.
  EXPECT_TRUE(PeerIsThisUser(static_cast<std::intptr_t>(served)));
  EXPECT_FALSE(PeerIsThisUser(static_cast<std::intptr_t>(listener)));
  ::closesocket(served);
  ::closesocket(caller);
  ::closesocket(listener);
  ::WSACleanup();
}

// Our own listener is found in the listener table with its process's user; a port that nothing
// holds has no holder.
TEST(LoopbackPortHolder, FindsOurOwnListenerAndNoneOnAFreePort) {
  WSADATA wsa;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  sockaddr_in address{};
  const SOCKET listener = loopbackListener(address);
  ASSERT_NE(listener, INVALID_SOCKET);
  // Ports are stored in network byte order: 50000 is 0xC350, and read unconverted on a
  // little-endian machine it would be 0x50C3, or 20675.
  const int port = ::ntohs(address.sin_port);
  EXPECT_EQ(LoopbackPortHolder(port), PortHolder::ThisUser);
  ::closesocket(listener);
  // Nothing ever connected to this port, so closing the listener leaves no lingering connection on
  // it.
  EXPECT_EQ(LoopbackPortHolder(port), PortHolder::None);
  ::WSACleanup();
}

// Each test gets a fresh fixture, and so its own server on a port the system picks. The routes
// give a plain answer, a redirect, an answer slower than the client's patience and one that is a
// single byte over the limit.
class HttpGetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    server_.Get("/redirect", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(3s);
      res.set_content("late", "text/plain");
    });
    server_.Get("/large", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kFetchBodyLimit + 1, ' '), "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // SetUp then waits until the server runs: stop() has no effect on one that is not yet running,
    // and the join in TearDown would never return.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(10ms);
  }
  void TearDown() override {
    server_.stop();
    // Not joinable when SetUp failed before starting the thread. Otherwise the join must finish
    // before the members go, since the thread uses server_; after /slow it may take the rest of
    // the handler's three seconds.
    if (thread_.joinable()) thread_.join();
  }
  std::string address(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(HttpGetTest, ReadsTheBodyFollowsRedirectsAndReportsTheStatus) {
  auto hello = HttpGet(address("/hello"), 5s);
  ASSERT_TRUE(hello) << hello.error();
  EXPECT_EQ(hello->status, 200);
  EXPECT_EQ(hello->body, "hi");
  auto redirected = HttpGet(address("/redirect"), 5s);
  ASSERT_TRUE(redirected) << redirected.error();
  // This body exists only at /hello, so the redirect was really followed.
  EXPECT_EQ(redirected->body, "hi");
  auto missing = HttpGet(address("/missing"), 5s);
  // An HTTP error status still counts as an answer: the call succeeds and the caller has to look
  // at the status.
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->status, 404);
}

TEST_F(HttpGetTest, GivesUpAtItsTimeOutAndRefusesOtherSchemes) {
  // The answer comes after 3 s: a client that waited for it would succeed.
  EXPECT_FALSE(HttpGet(address("/slow"), 500ms));
  EXPECT_FALSE(HttpGet("ftp://127.0.0.1/", 1s));
  // Port 1 is expected to have no listener, so this stands for a refused connection.
  EXPECT_FALSE(HttpGet("http://127.0.0.1:1/", 1s));
}

// A user's address gets at most the limit; our own server's answers (icons) have none.
TEST_F(HttpGetTest, RefusesAnAnswerPastTheLimitFromAnyAddressButOurOwnServer) {
  auto large = HttpGet(address("/large"), 5s);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error(), "answer too large");
  auto own = LoopbackGet(port_, "/large", 5s);
  ASSERT_TRUE(own) << own.error();
  // The same body that HttpGet refused must arrive here in full, not cut at the limit.
  EXPECT_EQ(own->body.size(), kFetchBodyLimit + 1);
}

// ---- text ----

// Our own rule, not the system's: one U+FFFD per invalid byte, as the tooltip's fitting counts.
TEST(Widen, TurnsEachByteThatIsNotUtf8IntoAReplacementCharacter) {
  // 0xE9 opens a three-byte sequence in UTF-8, but nothing follows it.
  EXPECT_EQ(Widen("caf\xE9"), L"caf\uFFFD");
  // The first two bytes of a three-byte character. Many decoders replace such a cut sequence with
  // one U+FFFD; here each byte must give its own.
  EXPECT_EQ(Widen("\xE2\x82 cut"), L"\uFFFD\uFFFD cut");
  // Valid sequences of two and four bytes stay whole; the last character takes two wchar_t on
  // Windows, a surrogate pair.
  EXPECT_EQ(Widen("Z\xC3\xBCrich \xF0\x9F\x98\x80"), L"Z\u00FCrich \U0001F600");
}

// ---- start at log-in ----

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The Run value "Orvane" as the registry holds it; nothing when there is none.
std::optional<std::wstring> runValue() {
  wchar_t data[2048];
  DWORD size = sizeof data;
  // The size goes in and out in bytes, not characters. RegGetValueW makes sure the string ends
  // with a null, so it can be read below without using the size.
  if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Orvane", RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(data);
}

// Returns void because ASSERT_EQ may only be used in such a function. The size is in bytes and
// includes the closing null: two characters make 6 bytes.
void setRunValue(const std::wstring& data) {
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Orvane", REG_SZ, data.c_str(),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// A failed query is recorded as a test failure and then counts as "off", so the caller can go on.
bool startsAtLogin() {
  auto starts = StartsAtLogin();
  EXPECT_TRUE(starts) << starts.error();
  return starts && *starts;
}

TEST(StartAtLogin, OnWritesTheRunValueForThisProgramAndOffRemovesIt) {
  // On a real Windows the user may have one of their own; it is put back.
  const auto before = runValue();
  const std::wstring program = Widen(ProgramPath());

  // Starts from a known state, whatever value was there before.
  ASSERT_TRUE(SetStartAtLogin(false));
  EXPECT_EQ(runValue(), std::nullopt);
  EXPECT_FALSE(startsAtLogin());
  ASSERT_TRUE(SetStartAtLogin(false)) << "removing a missing value is no failure";

  ASSERT_TRUE(SetStartAtLogin(true));
  // The value is a command line, so the path is quoted in case it contains spaces.
  EXPECT_EQ(runValue(), L"\"" + program + L"\"");
  EXPECT_TRUE(startsAtLogin());

  struct Case {
    std::wstring data;
    bool on;
  };
  std::wstring upper = program;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(::towupper(c));
  // Arguments after the quoted path do not matter, another folder does. The ".old" case begins
  // with the whole program path, so comparing only the beginning would wrongly match it. An empty
  // value counts as off.
  const Case cases[] = {
      {L"\"" + upper + L"\"", true},  // paths match in any letter case
      {L"\"" + program + L"\" --quiet", true}, {L"\"C:\\Elsewhere\\orvane.exe\"", false},
      {L"\"" + program + L".old\"", false},    {L"", false},
  };
  for (const auto& c : cases) {
    setRunValue(c.data);
    EXPECT_EQ(startsAtLogin(), c.on) << Narrow(c.data);
  }

  // The last case left an empty value behind, so this call has to delete a value that exists, not
  // merely find none.
  ASSERT_TRUE(SetStartAtLogin(false));
  EXPECT_EQ(runValue(), std::nullopt);
  EXPECT_FALSE(startsAtLogin());

  if (before) setRunValue(*before);
}

}  // namespace
}  // namespace orvane::platform
