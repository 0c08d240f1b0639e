#pragma once
// Texts of 64-bit floating-point numbers.

#include <string>

namespace orvane {

// As placeholders print numbers: the form of JsonNumberText, so an id or a count prints whole
// (1234567, not 1.234567e+06) and an address built from it works; "NaN", "+Inf" and "-Inf" for
// values JSON has no form for.
std::string NumberText(double value);

// As JSON is written: shortest round-trip digits, plain from 1e-6 up to below 1e21, else
// exponent form (1e+21, 1e-7); integral values without a fraction.
std::string JsonNumberText(double value);

}  // namespace orvane
