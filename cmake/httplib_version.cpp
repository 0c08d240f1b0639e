// Compiled into every target that uses cpp-httplib: our server and client rely on measured
// details of this release (socket options, pool, keep-alive, error handler), so another one must
// not slip in unnoticed through the setup's source package.
#include <httplib.h>

#include <string_view>

static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4",
              "cpp-httplib is not the release this program was written for; check its behaviour, then this line");
