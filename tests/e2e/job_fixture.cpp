/*
 * Recognises the screens of a conversion job, so that tests can step through one by typing an
 * answer only when its question is up. Each At method waits for a combination of text, cursor and
 * blink that tells its screen from the ones before and after it, and StartBinaryToHex chains them
 * from the menu to the output name.
 */
#include "job_fixture.h"

#include <cstdint>
#include <cstdio>

namespace vornake::e2e {

std::string Formatted(int value) {
  // 42 gives " 42 " and -5 gives "-5 ".
  return (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value) + " ";
}

std::string ZeroDigitLines(size_t length) {
  const std::string line = std::string(64, '0') + "\r\n";
  std::string text;
  text.reserve(length + line.size());
  while (text.size() < length) text += line;
  // Whole lines of 66 characters overshoot and are then cut: a length of 100 builds 132 and keeps
  // 100, ending inside the second line.
  text.resize(length);
  return text;
}

bool Blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

::testing::AssertionResult JobTest::AtTitle(double seconds) {
  if (session.WaitFor(
          [&] {
            // A job draws over the title screen, which stays visible, so rows 15 and 22, where the
            // question and the notice stand, must be blank again.
            return Blank(session.RowText(15)) && Blank(session.RowText(22)) &&
                   session.TextAt(13, 29, 19) == "    CHOOSE OPTION: " &&
                   session.TextAt(1, 1, 80) == RuleLine() && session.CursorVisible() &&
                   session.CursorRow() == 13 && session.CursorColumn() == 48;
          },
          seconds)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the title screen did not come back";
}

::testing::AssertionResult JobTest::AtQuestion(int row, std::string_view question) {
  const ::testing::AssertionResult text = WaitForText(row, 13, question);
  if (!text) return text;
  // The 46 characters of the input question put the cursor at column 59.
  return WaitForCursor(row, 13 + static_cast<int>(question.size()));
}

::testing::AssertionResult JobTest::AtOutputQuestion(const std::string& default_name) {
  return AtQuestion(17, "NAME FOR OUTPUT FILE ? (DEFAULT=" + default_name + ") ");
}

::testing::AssertionResult JobTest::AtNotice(const std::string& name, double seconds) {
  const std::string notice = " " + name + " CREATED ";
  // Centred on 80 columns, rounding down: " IN.HEX CREATED " has 16 characters and starts at
  // column 32.
  const int column = (80 - static_cast<int>(notice.size())) / 2;
  if (!session.WaitFor(
          [&] {
            return session.TextAt(22, column, static_cast<int>(notice.size())) == notice &&
                   session.TextAt(24, 27, 28) == "PRESS ANY KEY TO CONTINUE..." &&
                   !session.CursorVisible();
          },
          seconds)) {
    return ::testing::AssertionFailure() << "no completion notice for " << name;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult JobTest::AtWork(double seconds) {
  const auto blinking = [&](int column, std::string_view word) {
    return session.TextAt(19, column, static_cast<int>(word.size())) == word &&
           session.CellAt(19, column).blink;
  };
  if (session.WaitFor([&] { return blinking(13, " READING ") || blinking(50, " WRITING "); },
                      seconds)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no blinking status on row 19";
}

void JobTest::StartBinaryToHex(const std::string& input, const std::string& default_name,
                               const std::string& output) {
  Type("2\r");
  ASSERT_TRUE(AtInputQuestion());
  Type(input + "\r");
  ASSERT_TRUE(AtOutputQuestion(default_name));
  // An empty `output` sends Enter alone, which accepts the default name. Nothing is awaited after
  // it, so the caller checks the outcome.
  Type(output + "\r");
}

}  // namespace vornake::e2e
