#include "support/child.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace orvane::testing {

namespace {

// Opened for the child only: the launch hands it a copy, ours is closed right after.
class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
  }
  ~OutputFile() { ::close(fd_); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// env(1) sets the child's environment, so that the product's launch call needs no option that
// only tests would use; it replaces itself by the program, which keeps env's pid.
std::vector<std::string> envArguments(const Child::Options& options) {
  std::vector<std::string> args;
  if (options.emptyEnv) args.emplace_back("-i");
  for (const auto& [name, value] : options.env) {
    if (!value) args.insert(args.end(), {"-u", name});
  }
  args.emplace_back("--");
  for (const auto& [name, value] : options.env) {
    if (value) args.push_back(name + "=" + *value);
  }
  args.insert(args.end(), options.argv.begin(), options.argv.end());
  return args;
}

}  // namespace

Child::Child(const Options& options) {
  const OutputFile out(files_.path() / "out");
  const OutputFile err(files_.path() / "err");
  auto launched = platform::Launch({.program = "/usr/bin/env",
                                    .args = envArguments(options),
                                    .output = out.fd(),
                                    .error = options.errorsInOutput ? out.fd() : err.fd()});
  if (!launched) throw std::runtime_error(launched.error());
  process_ = std::move(*launched);
}

bool Child::Running() { return !WaitExit(std::chrono::milliseconds(0)); }

std::optional<int> Child::WaitExit(std::chrono::milliseconds limit) {
  const auto ended = process_->WaitFor(limit);
  if (!ended) return std::nullopt;
  return *ended ? **ended : -1;
}

void Child::Kill() {
  process_->Kill();
  (void)process_->Wait();
}

std::string Child::Output() const { return readFile(files_.path() / "out"); }

std::string Child::Errors() const { return readFile(files_.path() / "err"); }

}  // namespace orvane::testing
