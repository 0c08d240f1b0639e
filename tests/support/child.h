#pragma once
// A program that a test runs: launched with the product's own launch call, killed and collected
// when it goes, its output and errors kept in files of its own.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/launch.h"
#include "unit/temp_dir.h"

namespace orvane::testing {

// Variables to set, or to remove (nullopt).
using Env = std::map<std::string, std::optional<std::string>>;

class Child {
 public:
  struct Options {
    std::vector<std::string> argv{};  // a bare argv[0] is looked for along the child's PATH
    Env env{};                        // changes to our environment
    bool emptyEnv = false;            // `env` alone, nothing of ours
    bool errorsInOutput = false;      // standard error into the output file as well
  };
  explicit Child(const Options& options);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return static_cast<pid_t>(process_->Id()); }
  bool Running();
  // The exit code once it has ended within `limit`, -1 when a signal ended it; nothing while it
  // still runs.
  std::optional<int> WaitExit(std::chrono::milliseconds limit);
  void Kill();
  std::string Output() const;  // standard output so far
  std::string Errors() const;  // standard error so far

 private:
  TempDir files_;
  std::unique_ptr<platform::Process> process_;
};

}  // namespace orvane::testing
