// Launching on Windows: CreateProcessW with a command line that hands every argument over
// unchanged, and only the standard handles inherited.

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>

#include "platform/launch.h"
#include "platform/text_win32.h"
#include "platform/winrules.h"

namespace orvane::platform {

namespace {

// An inheritable handle to the null device, or to a copy of one of our standard handles.
HANDLE inheritable(HANDLE source) {
  HANDLE copy = nullptr;
  if (source != nullptr && source != INVALID_HANDLE_VALUE &&
      ::DuplicateHandle(::GetCurrentProcess(), source, ::GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS)) {
    return copy;
  }
  SECURITY_ATTRIBUTES inherit{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
  const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   OPEN_EXISTING, 0, nullptr);
  return nul == INVALID_HANDLE_VALUE ? nullptr : nul;
}

std::wstring environmentVariable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);
  }
}

bool isFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// An inheritable handle for where `stream` says; `ours` is our own standard handle of that kind.
HANDLE inheritable(const Stream& stream, DWORD ours) {
  if (std::holds_alternative<Inherited>(stream)) return inheritable(::GetStdHandle(ours));
  if (const auto* given = std::get_if<StreamHandle>(&stream)) return inheritable(*given);
  return inheritable(nullptr);
}

// Ours with `added` set, as CreateProcessW takes it; empty when nothing is added. Names are
// compared without case, as Windows does.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& added) {
  if (added.empty()) return {};
  std::vector<std::wstring> wide;
  for (const auto& [name, value] : added) wide.push_back(Widen(name) + L"=" + Widen(value));
  const auto nameOf = [](std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); };
  const auto setHere = [&](std::wstring_view entry) {
    return std::any_of(wide.begin(), wide.end(), [&](const std::wstring& w) {
      const auto a = nameOf(entry);
      const auto b = nameOf(w);
      return a.size() == b.size() && ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                            static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
    });
  };
  std::wstring block;
  wchar_t* ours = ::GetEnvironmentStringsW();
  for (const wchar_t* e = ours; e != nullptr && *e != L'\0'; e += std::wcslen(e) + 1) {
    if (!setHere(e)) block.append(e).push_back(L'\0');
  }
  if (ours != nullptr) ::FreeEnvironmentStringsW(ours);
  for (const auto& w : wide) block.append(w).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// Starts `program` (a full path: no search) with a complete command line and the creation
// flags `flags` adds. Returns the process's and its first thread's handles, which the caller closes.
Result<PROCESS_INFORMATION> startProcess(const std::string& program, const std::string& commandLine,
                                         const LaunchOptions& options, DWORD flags) {
  const HANDLE handles[3] = {
      inheritable(options.input, STD_INPUT_HANDLE),
      inheritable(options.output, STD_OUTPUT_HANDLE),
      inheritable(options.error, STD_ERROR_HANDLE),
  };
  const auto closeAll = [&handles] {
    for (const HANDLE h : handles) {
      if (h != nullptr) ::CloseHandle(h);
    }
  };
  // The child inherits these three and nothing else: not our sockets (a listening socket
  // held by a tray process would keep the port from the next server), not our files.
  std::vector<HANDLE> inherited;
  for (const HANDLE h : handles) {
    if (h != nullptr && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  }

  SIZE_T attributeSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
  std::vector<unsigned char> attributeBuffer(attributeSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize)) {
    const DWORD code = ::GetLastError();
    closeAll();
    return Error{Win32Error("launch", program, code)};
  }
  const bool listed =
      inherited.empty() || ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                       inherited.size() * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles[0];
  startup.StartupInfo.hStdOutput = handles[1];
  startup.StartupInfo.hStdError = handles[2];
  startup.lpAttributeList = listed ? attributes : nullptr;

  std::wstring line = Widen(commandLine);  // CreateProcessW may write into it
  const std::wstring environment = environmentBlock(options.environment);
  const std::wstring folder = Widen(options.folder);
  PROCESS_INFORMATION info{};
  // A console program gets a console without a window: one would flash up over the user's work
  // and take the keyboard from it. A program with windows of its own shows them as ever.
  const BOOL created =
      listed && ::CreateProcessW(Widen(program).c_str(), line.data(), nullptr, nullptr, !inherited.empty(),
                                 EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | flags,
                                 environment.empty() ? nullptr : const_cast<wchar_t*>(environment.data()),
                                 folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info);
  const DWORD code = ::GetLastError();
  ::DeleteProcThreadAttributeList(attributes);
  closeAll();
  if (!created) return Error{Win32Error("launch", program, code)};
  return info;
}

// Finds the program as `options` say and starts it with its command line.
Result<PROCESS_INFORMATION> start(const LaunchOptions& options, DWORD flags) {
  const std::string& program = options.program;
  if (program.empty()) return Error{"no program to launch"};
  const std::string path = options.searchPath ? winrules::FindProgram(program, Narrow(environmentVariable(L"PATH")),
                                                                      Narrow(environmentVariable(L"PATHEXT")), isFile)
                                              : program;
  if (path.empty()) return Error{"launch " + program + ": not found"};
  // Batch files run in the command interpreter, which parses the line its own way and would
  // search for the program again: it gets the path that was found.
  auto line = winrules::IsBatchFile(path) ? winrules::BuildBatchCommandLine(path, options.args)
                                          : winrules::BuildCommandLine(program, options.args);
  if (!line) return Error{"launch " + program + ": " + line.error()};
  return startProcess(path, *line, options, flags);
}

DWORD milliseconds(std::chrono::steady_clock::duration d) {
  // Rounded up, so that a wait does not end just before its deadline and wait again for nothing.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<DWORD>(std::clamp<std::int64_t>(ms, 0, INFINITE - 1));
}

// The exit status once the process has ended within `milliseconds`. The handle keeps the
// process object ours until we close it, so waiting and killing from several threads never
// reaches another process.
std::optional<Result<int>> waitUpTo(HANDLE process, DWORD id, DWORD milliseconds) {
  const DWORD waited = ::WaitForSingleObject(process, milliseconds);
  if (waited == WAIT_TIMEOUT) return std::nullopt;
  if (waited != WAIT_OBJECT_0) return Result<int>(Error{Win32Error("wait for process", std::to_string(id), ::GetLastError())});
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) {
    return Result<int>(Error{Win32Error("exit code of process", std::to_string(id), ::GetLastError())});
  }
  return Result<int>(static_cast<int>(code));
}

// Asks every top-level window of the process to close. Its id stays its own while we hold a
// handle to it.
void askToClose(DWORD id) {
  ::EnumWindows(
      [](HWND window, LPARAM wanted) -> BOOL {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == static_cast<DWORD>(wanted)) ::PostMessageW(window, WM_CLOSE, 0, 0);
        return TRUE;
      },
      static_cast<LPARAM>(id));
}

constexpr std::chrono::milliseconds kAskAgain{100};

}  // namespace

struct Process::Impl {
  HANDLE process = nullptr;
  DWORD id = 0;
  bool detached = false;
};

Process::Process(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::string FindOnPath(const std::string& name) {
  return winrules::FindProgram(name, Narrow(environmentVariable(L"PATH")), Narrow(environmentVariable(L"PATHEXT")),
                               isFile);
}

Result<std::unique_ptr<Process>> Launch(const LaunchOptions& options) {
  auto started = start(options, 0);
  if (!started) return Error{started.error()};
  ::CloseHandle(started->hThread);
  auto impl = std::make_unique<Process::Impl>();
  impl->process = started->hProcess;
  impl->id = started->dwProcessId;
  impl->detached = options.detached;
  return std::unique_ptr<Process>(new Process(std::move(impl)));
}

Result<void> StartInTerminal(const std::string& program, const std::vector<std::string>& args) {
  const std::string path = FindOnPath(program);
  if (path.empty()) return Error{"launch " + program + ": not found"};
  // The system's own interpreter, not whatever COMSPEC names.
  std::wstring system(MAX_PATH, L'\0');
  const UINT length = ::GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  if (length == 0 || length >= system.size()) return Error{Win32Error("launch", "cmd.exe", ::GetLastError())};
  system.resize(length);
  const std::string cmd = Narrow(system) + "\\cmd.exe";
  auto line = winrules::BuildKeepOpenCommandLine(cmd, path, args);
  if (!line) return Error{"launch " + program + ": " + line.error()};
  // A console of its own, and no standard handles set: the window is where the program reads
  // and writes (the null device would end cmd /k at once). Nothing of ours is inherited.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring wide = Widen(*line);  // CreateProcessW may write into it
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(Widen(cmd).c_str(), wide.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info)) {
    return Error{Win32Error("launch", program, ::GetLastError())};
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return {};
}

Process::~Process() {
  // Nobody will wait for a supervised one any more: end it rather than leave it running
  // unsupervised. A detached one is the user's program now.
  if (!impl_->detached && ::WaitForSingleObject(impl_->process, 0) == WAIT_TIMEOUT) ::TerminateProcess(impl_->process, 1);
  ::CloseHandle(impl_->process);
}

Result<int> Process::Wait() { return *waitUpTo(impl_->process, impl_->id, INFINITE); }

Result<Exit> Process::WaitForExit() {
  auto code = Wait();
  if (!code) return Error{code.error()};
  Exit exit;
  exit.status = *code;
  return exit;
}

std::optional<Result<int>> Process::WaitFor(std::chrono::milliseconds limit) {
  return waitUpTo(impl_->process, impl_->id, static_cast<DWORD>(std::clamp<std::int64_t>(limit.count(), 0, INFINITE - 1)));
}

void Process::Kill() {
  // Fails harmlessly for a process that has already ended.
  ::TerminateProcess(impl_->process, 1);
}

void Process::End(std::chrono::milliseconds grace) {
  // The waiting thread's own handle keeps the process ours after this Process has gone.
  HANDLE process = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), impl_->process, ::GetCurrentProcess(), &process, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    Kill();
    return;
  }
  try {
    std::thread([process, id = impl_->id, grace] {
      const auto deadline = std::chrono::steady_clock::now() + grace;
      bool ended = false;
      while (!ended) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        askToClose(id);
        ended = ::WaitForSingleObject(process, milliseconds(std::min<std::chrono::steady_clock::duration>(
                                                   left, kAskAgain))) != WAIT_TIMEOUT;
      }
      if (!ended) ::TerminateProcess(process, 1);
      ::CloseHandle(process);
    }).detach();
  } catch (const std::system_error&) {
    ::CloseHandle(process);
    Kill();
  }
}

std::int64_t Process::Id() const { return impl_->id; }

Result<ProgramOutput> RunToEnd(const ProgramAndArguments& command, const RunOptions& options) {
  const auto& [program, args] = command;
  // Nobody may change the checked file before the program it names has started.
  struct Held {
    HANDLE file;
    ~Held() { release(); }
    void release() {
      if (file != nullptr) ::CloseHandle(file);
      file = nullptr;
    }
  } held{options.programFile == -1 ? nullptr : reinterpret_cast<HANDLE>(options.programFile)};
  // Ours are not inherited; the child gets an inheritable copy of the writing ends.
  HANDLE reading = nullptr;
  HANDLE writing = nullptr;
  HANDLE errorReading = nullptr;
  HANDLE errorWriting = nullptr;
  if (!::CreatePipe(&reading, &writing, nullptr, 0)) return Error{Win32Error("launch", program, ::GetLastError())};
  if (options.keepError && !::CreatePipe(&errorReading, &errorWriting, nullptr, 0)) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(reading);
    ::CloseHandle(writing);
    return Error{Win32Error("launch", program, code)};
  }
  auto started = start({.program = program,
                        .args = args,
                        .searchPath = true,
                        .folder = options.folder,
                        .environment = options.environment,
                        .input = NullDevice{},
                        .output = writing,
                        .error = options.keepError ? Stream{errorWriting} : Stream{NullDevice{}}},
                       CREATE_SUSPENDED);
  ::CloseHandle(writing);
  if (errorWriting != nullptr) ::CloseHandle(errorWriting);
  if (!started) {
    ::CloseHandle(reading);
    if (errorReading != nullptr) ::CloseHandle(errorReading);
    return Error{started.error()};
  }
  const HANDLE process = started->hProcess;
  // Everything the program starts belongs to its job; ending the job, or closing its last
  // handle, ends them all. It joins the job before it runs a single instruction.
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job == nullptr || !::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !::AssignProcessToJobObject(job, process)) {
    const DWORD code = ::GetLastError();
    ::TerminateProcess(process, 1);
    if (job != nullptr) ::CloseHandle(job);
    ::CloseHandle(started->hThread);
    ::CloseHandle(process);
    ::CloseHandle(reading);
    if (errorReading != nullptr) ::CloseHandle(errorReading);
    return Error{Win32Error("launch", program, code)};
  }
  ::ResumeThread(started->hThread);
  ::CloseHandle(started->hThread);
  held.release();

  // A pipe has no waitable read of its own: a thread reads it to the end or past the limit.
  ProgramOutput result;
  bool tooLarge = false;
  const HANDLE drained = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread reader([&] {
    char buffer[16384];
    DWORD n = 0;
    while (::ReadFile(reading, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      if (options.onOutput) {
        options.onOutput(std::string_view(buffer, n));
        continue;
      }
      if (result.output.size() + n > kProgramOutputLimit) {
        tooLarge = true;
        break;
      }
      result.output.append(buffer, n);
    }
    ::SetEvent(drained);
  });
  // Standard error is kept only as far as it tells why a run failed; it never fails one.
  std::thread errorReader;
  if (errorReading != nullptr) {
    errorReader = std::thread([&] {
      char buffer[4096];
      DWORD n = 0;
      while (::ReadFile(errorReading, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        if (result.error.size() < kErrorKept)
          result.error.append(buffer, std::min<std::size_t>(n, kErrorKept - result.error.size()));
      }
    });
  }

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  std::string failure;
  bool ended = false;
  bool read = false;
  // Until the output has ended and the program too. Once the program has ended, what it left
  // running has nothing more to say: the job ends, and what it wrote is read to the end.
  while (!(ended && read)) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      failure = "timed out after " + std::to_string(options.timeout.count()) + " s";
      break;
    }
    HANDLE waits[2];
    DWORD count = 0;
    if (!ended) waits[count++] = process;
    if (!read) waits[count++] = drained;
    const DWORD woke = ::WaitForMultipleObjects(count, waits, FALSE, milliseconds(left));
    if (woke == WAIT_TIMEOUT) continue;
    if (woke >= WAIT_OBJECT_0 + count) {
      failure = Win32Error("wait for process", std::to_string(started->dwProcessId), ::GetLastError());
      break;
    }
    if (waits[woke - WAIT_OBJECT_0] == process) {
      ended = true;
      ::TerminateJobObject(job, 1);
    } else if (tooLarge) {
      failure = "output too large";
      break;
    } else {
      read = true;
    }
  }
  // The job's processes are the pipe's only writers: once they are gone the reader's read ends.
  ::TerminateJobObject(job, 1);
  reader.join();
  if (errorReader.joinable()) errorReader.join();
  DWORD code = 0;
  if (failure.empty() && !::GetExitCodeProcess(process, &code)) {
    failure = Win32Error("exit code of process", std::to_string(started->dwProcessId), ::GetLastError());
  }
  ::CloseHandle(drained);
  ::CloseHandle(job);
  ::CloseHandle(process);
  ::CloseHandle(reading);
  if (errorReading != nullptr) ::CloseHandle(errorReading);
  if (!failure.empty()) return Error{failure};
  result.status = static_cast<int>(code);
  return result;
}

}  // namespace orvane::platform
