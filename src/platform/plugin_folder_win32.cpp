/*
 * Judges plugin files by their attributes, ending and first two bytes, and watches a folder
 * through a change notification handle. A watch owns one thread that waits on that handle and on a
 * stop event. After a first change it waits for a quiet interval, then runs the callback once for
 * the whole burst.
 */
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "base/ascii.h"
#include "platform/plugin_folder.h"
#include "platform/text_win32.h"

namespace orvane::platform {

namespace {

constexpr DWORD kQuietMs = 150;

class ChangeWatch final : public FolderWatch {
 public:
  ChangeWatch(HANDLE change, HANDLE stop, std::function<void()> onChange)
      : change_(change), stop_(stop), thread_([this, onChange = std::move(onChange)] { run(onChange); }) {}

  ~ChangeWatch() override {
    SetEvent(stop_);
    // The thread waits on both handles, so they stay open until it has ended.
    thread_.join();
    FindCloseChangeNotification(change_);
    CloseHandle(stop_);
  }

 private:
  // WAIT_OBJECT_0 for a change, WAIT_TIMEOUT when quiet, anything else to stop.
  DWORD wait(DWORD timeoutMs) {
    // When both are signalled the lower index is reported, so a change comes before stop; the stop
    // event stays set and is seen by a later wait.
    const HANDLE handles[] = {change_, stop_};
    const DWORD got = WaitForMultipleObjects(2, handles, FALSE, timeoutMs);
    // Re-arms the handle before the callback runs, so that a change made during the callback wakes
    // the next wait.
    if (got == WAIT_OBJECT_0 && !FindNextChangeNotification(change_)) return WAIT_FAILED;
    return got;
  }

  void run(const std::function<void()>& onChange) {
    while (wait(INFINITE) == WAIT_OBJECT_0) {
      DWORD got;
      while ((got = wait(kQuietMs)) == WAIT_OBJECT_0) {
      }
      // Stop or a failed wait ends the thread without reporting the change that was pending.
      if (got != WAIT_TIMEOUT) return;
      onChange();
    }
  }

  HANDLE change_;
  HANDLE stop_;
  // Declared last, so that both handles are set before the thread starts to use them.
  std::thread thread_;
};

}  // namespace

bool MayRunAsPlugin(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  for (const std::string_view ending : {".exe", ".cmd", ".bat", ".ps1"}) {
    // Without the size check, a path shorter than the ending would make the subtraction wrap
    // around and substr throw.
    if (path.size() >= ending.size() &&
        EqualsIgnoringCase(std::string_view(path).substr(path.size() - ending.size()), ending)) {
      return true;
    }
  }
  std::ifstream file(std::filesystem::path(Widen(path)), std::ios::binary);
  char start[2] = {};
  // A file shorter than two bytes fails the read and is refused.
  return file.read(start, 2) && start[0] == '#' && start[1] == '!';
}

std::string StrictModesProblem(const std::string&) { return {}; }

std::string ChangeStamp(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) return {};
  // Time and size come as 32-bit halves and are written side by side: a size of 4097 bytes reads
  // "0.4097".
  return std::to_string(data.ftLastWriteTime.dwHighDateTime) + "." +
         std::to_string(data.ftLastWriteTime.dwLowDateTime) + ":" + std::to_string(data.nFileSizeHigh) + "." +
         std::to_string(data.nFileSizeLow) + ":" + std::to_string(data.dwFileAttributes);
}

Result<std::unique_ptr<FolderWatch>> FolderWatch::Start(const std::string& folder, std::function<void()> onChange) {
  const HANDLE change = FindFirstChangeNotificationW(Widen(folder).c_str(), FALSE,
                                                     FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                                                         FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
                                                         FILE_NOTIFY_CHANGE_ATTRIBUTES);
  if (change == INVALID_HANDLE_VALUE) return Error{"FindFirstChangeNotification " + folder + " failed"};
  // Manual reset: once set, it stays signalled.
  const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop == nullptr) {
    FindCloseChangeNotification(change);
    return Error{"CreateEvent failed"};
  }
  return std::unique_ptr<FolderWatch>(new ChangeWatch(change, stop, std::move(onChange)));
}

}  // namespace orvane::platform
