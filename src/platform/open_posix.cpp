// Opening addresses and folders with the desktop's opener.

#include <chrono>
#include <cstdio>

#include "base/web_address.h"
#include "platform/platform.h"

namespace orvane::platform {

namespace {

// The desktop's opener for addresses and folders.
constexpr const char* kOpener = "xdg-open";

// xdg-open returns once the browser has the address, unless it had to start the browser in
// the foreground; then the item would stay busy for as long as the browser runs.
constexpr std::chrono::seconds kOpenerWait{5};

}  // namespace

Result<void> OpenAddress(const std::string& address) {
  // xdg-open takes text without a scheme for a file, and a leading "-" for an option.
  if (SchemeOf(address).empty()) return Error{"not an address: " + address};
  auto opener = StartDetached(kOpener, {address});
  if (!opener) return Error{opener.error()};
  const auto ended = (*opener)->WaitFor(kOpenerWait);
  if (!ended) return {};  // still running: it has the address
  if (!*ended || **ended != 0) return Error{std::string(kOpener) + " could not open " + address};
  return {};
}

Result<void> OpenFolder(const std::string& path) {
  const std::string line = std::string(kOpener) + "  -  " + path + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  // xdg-open takes a leading "-" for an option and knows no "--"; a folder may be named so.
  auto opener = StartDetached(kOpener, {path.starts_with('-') ? "./" + path : path});
  if (!opener) return Error{opener.error()};
  return {};
}

}  // namespace orvane::platform
