#pragma once
// Texts of 64-bit floating-point numbers.

#include <string>

namespace orvane {

// As placeholders print numbers: shortest round-trip digits, plain when the exponent of the
// first digit is -4..5 (21.5, 0.0001, 123456), else exponent form (1e+06, 1.234567e+06, 1e-05).
std::string NumberText(double value);

// As JSON is written: shortest round-trip digits, plain from 1e-6 up to below 1e21, else
// exponent form (1e+21, 1e-7); integral values without a fraction.
std::string JsonNumberText(double value);

}  // namespace orvane
