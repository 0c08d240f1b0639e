#include "common/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace orvane {
namespace {

// The shortest digits that read back as the same double, and the decimal exponent of the
// first digit: value = sign * d.ddd * 10^exponent.
struct Decimal {
  bool negative = false;
  char digits[32] = {};
  int count = 0;
  int exponent = 0;
};

Decimal Shortest(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  Decimal d;
  if (ec != std::errc()) return d;  // cannot happen for a finite double with this buffer
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  std::size_t i = 0;
  if (text[i] == '-') {
    d.negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') d.digits[d.count++] = text[i];
  }
  if (i < text.size()) {
    // from_chars takes no '+', so skip it; '-' it reads itself.
    std::size_t start = i + 1;
    if (start < text.size() && text[start] == '+') ++start;
    std::from_chars(text.data() + start, text.data() + text.size(), d.exponent);
  }
  return d;
}

std::string_view Digits(const Decimal& d) {
  return {d.digits, static_cast<std::size_t>(d.count)};
}

void AppendPlain(std::string& out, const Decimal& d) {
  std::string_view digits = Digits(d);
  if (d.exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    out += digits;
    return;
  }
  auto whole = static_cast<std::size_t>(d.exponent) + 1;
  if (digits.size() <= whole) {
    out += digits;
    out.append(whole - digits.size(), '0');
    return;
  }
  out += digits.substr(0, whole);
  out += '.';
  out += digits.substr(whole);
}

void AppendExponent(std::string& out, const Decimal& d) {
  std::string_view digits = Digits(d);
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  out += d.exponent < 0 ? '-' : '+';
  int magnitude = std::abs(d.exponent);
  char buf[8];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude);
  (void)ec;
  out.append(buf, end);
}

}  // namespace

std::string NumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return JsonNumberText(value);
}

std::string JsonNumberText(double value) {
  if (!std::isfinite(value)) return "null";
  Decimal d = Shortest(value);
  std::string out;
  if (d.negative) out += '-';
  // Zero has exponent 0 and so prints plain.
  if (d.exponent >= -6 && d.exponent < 21) {
    AppendPlain(out, d);
  } else {
    AppendExponent(out, d);
  }
  return out;
}

}  // namespace orvane
