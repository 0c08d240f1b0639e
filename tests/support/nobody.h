#pragma once
// A forked copy of the test that runs as the unprivileged user nobody (uid and gid 65534): another
// user's program on the same machine, for the checks that keep such programs out.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace orvane::testing {

class AsNobody {
 public:
  // Forks; the child becomes nobody, runs `work` and ends. Only system calls belong in `work`:
  // the child is a copy of a process with threads.
  explicit AsNobody(const std::function<void(int out)>& work);
  ~AsNobody();
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;

  // What `work` wrote to `out`, once the child has ended; nothing when it could not become
  // nobody (only root can).
  std::optional<std::string> Finish();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

}  // namespace orvane::testing
