/*
 * Gives the embedded licence text as an uncopied view, its length being end symbol minus start
 * symbol.
 */
#include "orvane/server/licenses.h"

extern "C" const unsigned char orvane_licenses_json[], orvane_licenses_json_end[];

namespace orvane::server {

std::string_view LicenseList() {
  return {reinterpret_cast<const char*>(orvane_licenses_json),
          static_cast<std::size_t>(orvane_licenses_json_end - orvane_licenses_json)};
}

}  // namespace orvane::server
