// ParseNumber and RoundToInteger over arbitrary text: the only failure is
// code 6 (overflow), and blanks, tabs, line feeds and letter case never matter.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/number.h"
#include "base/program_error.h"
#include "fuzz_check.h"

namespace vornake::fuzz {
namespace {

/// The value of a text, or nothing when it overflows.
struct Parsed {
  bool overflow = false;
  double value = 0;
};

Parsed Parse(std::string_view text) {
  Parsed parsed;
  parsed.overflow = FailsOnlyWith(error_code::kOverflow, [&] { parsed.value = ParseNumber(text); });
  return parsed;
}

/// The &H / &O / & form worked out the long way, on a text without blanks and
/// in upper case; nothing when the text is not of that form.
std::optional<Parsed> BasedValue(std::string_view text) {
  if (text.empty() || text[0] != '&') return std::nullopt;
  int base = 8;
  size_t at = 1;
  if (at < text.size() && (text[at] == 'H' || text[at] == 'O')) base = text[at++] == 'H' ? 16 : 8;
  uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (digit >= base) break;
    value = value * base + digit;
    if (value > 0xFFFF) return Parsed{.overflow = true};
  }
  return Parsed{.value = value >= 0x8000 ? static_cast<double>(value) - 0x10000 : value};
}

bool Same(const Parsed& a, const Parsed& b) {
  return a.overflow == b.overflow && (a.overflow || a.value == b.value);
}

}  // namespace
}  // namespace vornake::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornake;
  using namespace vornake::fuzz;
  const std::string_view text = AsText(data, size);
  const Parsed parsed = Parse(text);

  std::string squeezed, upper;
  bool any_digit_or_ampersand = false;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') squeezed += c;
    upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    any_digit_or_ampersand |= (c >= '0' && c <= '9') || c == '&';
  }
  Check(Same(parsed, Parse(squeezed)), "blanks, tabs or line feeds changed the number");
  Check(Same(parsed, Parse(upper)), "letter case changed the number");
  std::string plain;  // squeezed and in upper case
  for (char c : squeezed) plain += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (const std::optional<Parsed> based = BasedValue(plain)) {
    Check(Same(parsed, *based), "a &H or &O number has another value (or overflow)");
  }
  if (parsed.overflow) return 0;

  Check(std::isfinite(parsed.value), "ParseNumber returned a value that is not finite");
  Check(any_digit_or_ampersand || parsed.value == 0, "a text without digits gave a value");

  int16_t rounded = 0;
  if (FailsOnlyWith(error_code::kOverflow, [&] { rounded = RoundToInteger(parsed.value); })) {
    Check(std::fabs(parsed.value) >= 32767.5, "RoundToInteger overflowed inside the range");
    return 0;
  }
  Check(std::fabs(rounded - parsed.value) <= 0.5, "RoundToInteger is not the nearest integer");
  if (std::fabs(rounded - parsed.value) == 0.5) {
    Check(std::fabs(rounded) > std::fabs(parsed.value), "a half was not rounded away from zero");
  }
  return 0;
}
