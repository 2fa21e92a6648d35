#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornake {

/// Sign place (blank or minus), the digits, one trailing blank: " 0 ", "-5 ".
std::string FormatInteger(int16_t value);
/// The number at the start of a text; 0 when there is none; error code 6 on overflow.
double ParseNumber(std::string_view text);
/// Nearest integer, exact halves away from zero; error code 6 outside -32768..32767.
int16_t RoundToInteger(double x);

}  // namespace vornake
