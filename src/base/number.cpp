#include "base/number.h"

#include <locale.h>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "base/program_error.h"

namespace vornake {

namespace {

/// Blanks, tabs and line feeds count nowhere in a number, not even between digits.
bool IsSkipped(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

/// Walks a text character by character, passing over the skipped characters.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) { Skip(); }
  bool AtEnd() const { return pos_ >= text_.size(); }
  /// The current character in upper case; 0 at the end.
  char Peek() const { return AtEnd() ? '\0' : Upper(text_[pos_]); }
  void Next() {
    ++pos_;
    Skip();
  }

 private:
  void Skip() {
    while (pos_ < text_.size() && IsSkipped(text_[pos_])) ++pos_;
  }
  std::string_view text_;
  size_t pos_ = 0;
};

/// Value of a hexadecimal (&H) or octal (&O, &digit) number: 16 bits, two's complement.
double ParseBased(Cursor& in, int base) {
  uint32_t value = 0;
  for (;;) {
    char c = in.Peek();
    int digit;
    if (IsDecimalDigit(c)) {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    if (digit >= base) break;
    value = value * base + digit;
    if (value > 0xFFFF) throw ProgramError(error_code::kOverflow);
    in.Next();
  }
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

/// strtod reads the decimal point of the current locale; numbers here always use '.'.
locale_t CLocale() {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c_locale;
}

/// Sign, digits with at most one point, optional exponent; the digits are gathered as text
/// and converted once, so the value is the correctly rounded double of what was written.
double ParseDecimal(Cursor& in) {
  std::string number;
  if (in.Peek() == '+' || in.Peek() == '-') {
    number += in.Peek();
    in.Next();
  }
  bool any_digit = false;
  bool point = false;
  for (;;) {
    char c = in.Peek();
    if (IsDecimalDigit(c)) {
      any_digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number += c;
    in.Next();
  }
  if (!any_digit) return 0;
  if (in.Peek() == 'E' || in.Peek() == 'D') {
    in.Next();
    std::string exponent = "e";
    if (in.Peek() == '+' || in.Peek() == '-') {
      exponent += in.Peek();
      in.Next();
    }
    bool exponent_digit = false;
    while (IsDecimalDigit(in.Peek())) {
      exponent += in.Peek();
      exponent_digit = true;
      in.Next();
    }
    // An exponent letter without digits adds nothing ("1E" is 1).
    if (exponent_digit) number += exponent;
  }
  // Whatever follows (a type mark %, # or !, or any other character) ends the number.
  errno = 0;
  double value = strtod_l(number.c_str(), nullptr, CLocale());
  if (errno == ERANGE && std::isinf(value)) throw ProgramError(error_code::kOverflow);
  return value;  // an underflow reads as the tiny value or 0
}

}  // namespace

std::string FormatInteger(int16_t value) {
  int magnitude = value < 0 ? -static_cast<int>(value) : value;
  std::string text(1, value < 0 ? '-' : ' ');
  text += std::to_string(magnitude);
  text += ' ';
  return text;
}

double ParseNumber(std::string_view text) {
  Cursor in(text);
  if (in.Peek() != '&') return ParseDecimal(in);
  in.Next();
  if (in.Peek() == 'H') {
    in.Next();
    return ParseBased(in, 16);
  }
  if (in.Peek() == 'O') in.Next();
  return ParseBased(in, 8);
}

int16_t RoundToInteger(double x) {
  // Halves away from zero, as round() does, without libm: the program needs
  // no other function of it, and a library less is a load less at start-up.
  if (!(x > -32768.5 && x < 32767.5)) throw ProgramError(error_code::kOverflow);
  int whole = static_cast<int>(x);  // toward zero; exact in this range
  const double fraction = x - whole;
  if (fraction >= 0.5) ++whole;
  if (fraction <= -0.5) --whole;
  return static_cast<int16_t>(whole);
}

}  // namespace vornake
