/*
 * Drives one terminal session for an end-to-end test and turns what its screen shows into gtest
 * results. The WaitFor methods poll the shared `session` until a condition holds or the seconds
 * run out, and return an AssertionResult that the caller must assert. The Expect methods read the
 * screen once, so a test first waits for a sign that the program has finished drawing. The program
 * has to be started before either kind has a screen to look at.
 */
#include "e2e_fixture.h"

#include <iostream>

namespace vornake::e2e {

namespace {

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

/// The code points of a UTF-8 text (tests write only valid UTF-8).
std::u32string Decode(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length: 0xE2 is not below 0xE0 but is below 0xF0, so 3
    // bytes.
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The shift drops the length bits. For U+2248 (E2 89 88), 0xE2 & 0x0F is 2, then 2 << 6 | 0x09
    // is 0x89, and 0x89 << 6 | 0x08 is 0x2248.
    char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + k < text.size(); ++k) {
      ch = (ch << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out += ch;
    i += length;
  }
  return out;
}

}  // namespace

std::string RuleLine() {
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "\u2248";
  return rule;
}

void E2eTest::TearDown() {
  // This runs for tests that never started the program too; the fixture's own test expects the
  // dump to say so.
  if (HasFailure()) std::cerr << session.ScreenDump();
}

void E2eTest::Start(int rows, int columns) {
  ASSERT_TRUE(session.Start(kProgram, rows, columns)) << "cannot start " << kProgram;
}

void E2eTest::StartAtMenu() {
  Start();
  ASSERT_TRUE(WaitForText(13, 33, "CHOOSE OPTION: "));
  ASSERT_TRUE(WaitForCursor(13, 48));
}

::testing::AssertionResult E2eTest::WaitForText(int row, int column, std::string_view text,
                                                double seconds) {
  // Screen positions count cells, not bytes, so the length is taken in code points: four 3-byte
  // glyphs are 4 cells, not 12.
  const int length = static_cast<int>(Decode(text).size());
  if (session.WaitFor([&] { return session.TextAt(row, column, length) == text; }, seconds)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "\"" << text << "\" never appeared at row " << row << " column " << column
         << "; it shows \"" << session.TextAt(row, column, length) << "\"";
}

::testing::AssertionResult E2eTest::WaitForCursor(int row, int column, double seconds) {
  if (session.WaitFor(
          [&] {
            return session.CursorVisible() && session.CursorRow() == row &&
                   session.CursorColumn() == column;
          },
          seconds)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the cursor never stood visible at row " << row << " column " << column;
}

::testing::AssertionResult E2eTest::WaitForBells(int count, double seconds) {
  // Bells are counted over the whole session and extra ones pass; a test that needs an exact
  // number compares BellCount() afterwards.
  if (session.WaitFor([&] { return session.BellCount() >= count; }, seconds)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "expected " << count << " bell(s), heard " << session.BellCount();
}

::testing::AssertionResult E2eTest::WaitForExit(int status, double seconds) {
  if (!session.WaitExit(seconds)) return ::testing::AssertionFailure() << "the program runs on";
  const ExitInfo& exit = session.Exit();
  // A killed program has no exit status of its own, so the signal is ruled out before the status
  // is compared.
  if (!exit.exited) {
    return ::testing::AssertionFailure() << "the program was killed by signal " << exit.signal;
  }
  if (exit.status != status) {
    return ::testing::AssertionFailure() << "exit status " << exit.status << ", not " << status;
  }
  return ::testing::AssertionSuccess();
}

void E2eTest::ExpectRow(int row, std::string_view text) {
  // Both sides are trimmed, so an expected "" stands for a row of blanks.
  EXPECT_EQ(TrimRight(session.RowText(row)), TrimRight(std::string(text))) << "row " << row;
}

void E2eTest::ExpectCells(int row, int column, std::string_view text, int fg, int bg, bool blink) {
  const std::u32string glyphs = Decode(text);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const int at = column + static_cast<int>(i);
    const CellInfo cell = session.CellAt(row, at);
    EXPECT_EQ(cell.glyph, glyphs[i]) << "row " << row << " column " << at;
    EXPECT_EQ(cell.fg, fg) << "foreground at row " << row << " column " << at;
    EXPECT_EQ(cell.bg, bg) << "background at row " << row << " column " << at;
    EXPECT_EQ(cell.blink, blink) << "blink at row " << row << " column " << at;
  }
}

}  // namespace vornake::e2e
