#pragma once

#include <string_view>

namespace orvane::server {

// The licences of the outside components, one JSON document built into the program.
std::string_view LicenseList();

}  // namespace orvane::server
