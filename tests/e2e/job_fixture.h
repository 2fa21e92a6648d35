#pragma once

// The steps of a conversion job as the terminal shows them, for the cases
// that drive a job through faults, signals and odd input.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "e2e_fixture.h"
#include "support/sample_listings.h"

namespace vornake::e2e {

inline constexpr std::string_view kInputQuestion = "NAME OF FILE TO CONVERT ? (INCLUDE EXTENSION) ";
inline constexpr std::string_view kNotValid =
    "NOT A VALID FILE NAME. TRY AGAIN ! ENTER A <$> TO QUIT.";

inline constexpr std::string_view kNotFound = "FILE NOT FOUND. TRY AGAIN ! ENTER A <$> TO QUIT";

using test_support::ChecksumOf;
using test_support::DigitLines;
using test_support::ExpectedListing;
using test_support::Filled;
using test_support::SampleBytes;
/// The integer as the program writes it: sign place, digits, one blank.
std::string Formatted(int value);
/// The start of the listing of `count` zero bytes: lines of 64 "0" digits.
std::string ZeroDigitLines(size_t length);
bool Blank(std::string_view text);

class JobTest : public E2eTest {
 protected:
  /// The title screen drawn anew, waiting at the menu prompt.
  ::testing::AssertionResult AtTitle(double seconds = 10);
  /// A dialog question at row, column 13 with the cursor right after it.
  ::testing::AssertionResult AtQuestion(int row, std::string_view question);
  ::testing::AssertionResult AtInputQuestion() { return AtQuestion(15, kInputQuestion); }
  ::testing::AssertionResult AtOutputQuestion(const std::string& default_name);
  /// The completion notice for `name` on row 22 and the key prompt, cursor hidden.
  ::testing::AssertionResult AtNotice(const std::string& name, double seconds = 10);
  /// A conversion at work: " READING " or " WRITING " blinking on row 19.
  ::testing::AssertionResult AtWork(double seconds = 10);

  /// From the menu: option 2 on `input`, `output` typed at the output question
  /// that offers `default_name`.
  void StartBinaryToHex(const std::string& input, const std::string& default_name,
                        const std::string& output);
};

}  // namespace vornake::e2e
