#pragma once
// Starting programs: one launch call per system (launch_posix.cpp, launch_win32.cpp). Every
// program gets its arguments as a list; nothing passes through a shell or command interpreter.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/program_run.h"
#include "base/result.h"

namespace orvane::platform {

// Where one of the child's standard streams goes: where ours goes, the null device, or a
// descriptor (a HANDLE on Windows) of ours, which the child gets a copy of.
struct Inherited {};
struct NullDevice {};
#ifdef _WIN32
using StreamHandle = void*;
#else
using StreamHandle = int;
#endif
using Stream = std::variant<Inherited, NullDevice, StreamHandle>;

struct LaunchOptions {
  std::string program{};  // a path; with `searchPath`, a bare name is looked for along PATH
  std::vector<std::string> args{};
  // Along PATH, and on Windows with each extension of PATHEXT; never in the current folder.
  bool searchPath = false;
  // A detached child is the user's program: on POSIX systems it gets a session of its own (a
  // signal meant for our terminal does not reach it), and dropping its Process leaves it
  // running. A supervised one is killed and collected when its Process goes.
  bool detached = false;
  std::string folder{};  // its working folder; empty for ours
  // Added to our environment, each replacing a variable of the same name.
  std::vector<std::pair<std::string, std::string>> environment{};
  Stream input = NullDevice{};
  Stream output = Inherited{};
  Stream error = Inherited{};
  // RunToEnd's, from RunOptions::programFile: POSIX systems start this open file, with `program`
  // as its name.
  std::intptr_t programFile = -1;
};

// How a process ended: its exit status (on Windows its exit code), or on POSIX the signal that
// ended it.
struct Exit {
  int status = 0;
  int signal = 0;          // 0 when it exited
  std::string signalName;  // such as "SIGKILL"; empty when it exited
};

// A child process that we launched. Wait and Kill may be called from different threads; Kill
// never touches a process that has already been collected (no stray signals to a reused
// process id).
class Process {
 public:
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Blocks until the process has ended; its exit status, or an error text for a signal.
  Result<int> Wait();
  // Wait for at most `limit`: nothing when the process still runs then.
  std::optional<Result<int>> WaitFor(std::chrono::milliseconds limit);
  // Blocks until the process has ended; how it ended.
  Result<Exit> WaitForExit();
  // Forced termination; does nothing once the process has been collected.
  void Kill();
  // Asks the process to end, ends it by force if it still runs after `grace`, and returns at
  // once. On Windows the request is WM_CLOSE to its top-level windows, as taskkill without /f
  // sends it, so that a tray process takes its icon away; it is repeated during the grace, since
  // a program just started may not have its window yet. POSIX: the end is forced at once (a tray
  // icon there goes with its bus connection).
  void End(std::chrono::milliseconds grace);
  std::int64_t Id() const;

 private:
  friend Result<std::unique_ptr<Process>> Launch(const LaunchOptions& options);
  struct Impl;
  explicit Process(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Starts a program as `options` say. Only the three standard streams are inherited, and every
// signal starts out with its default action. On Windows a console program gets no console
// window, here and in RunToEnd: only StartInTerminal shows one.
Result<std::unique_ptr<Process>> Launch(const LaunchOptions& options);

// Starts a program of the user's: a bare name is looked for along PATH, standard input, output
// and error go to the null device, and it runs on after the returned Process is dropped.
inline Result<std::unique_ptr<Process>> StartDetached(const std::string& program,
                                                      const std::vector<std::string>& args) {
  return Launch({.program = program,
                 .args = args,
                 .searchPath = true,
                 .detached = true,
                 .input = NullDevice{},
                 .output = NullDevice{},
                 .error = NullDevice{}});
}

// The full path of the program a bare name starts along PATH (on Windows with PATHEXT), as
// Launch would find it; empty when there is none.
std::string FindOnPath(const std::string& name);

#ifdef _WIN32
// Starts a program of the user's in a console window of its own that stays open after the
// program ends (cmd /k), for programs that talk to the user: a bare name is looked for along
// PATH, and the window is the program's standard input and output.
Result<void> StartInTerminal(const std::string& program, const std::vector<std::string>& args);
#endif

// Runs a program to its end (a bare name is looked for along PATH) and gives its exit status and
// standard output, and its standard error when `options` keep it; its standard input is the null
// device. Everything it starts is held
// (by a supervising process that is their subreaper on Linux, a job object on Windows), even what
// leaves its session, and ended with it when the time-out passes or the output grows past
// kProgramOutputLimit, which fail the run ("timed out after N s", "output too large"), and once the
// program itself has ended: the run ends with the program, not with the last holder of its output.
Result<ProgramOutput> RunToEnd(const ProgramAndArguments& command, const RunOptions& options);

}  // namespace orvane::platform
