/*
 * Compares the bytes that Renderer appends with exact strings, mostly for small changes to a
 * Screen. Drawn has its first full frame behind it, so its Frame returns only what later changes
 * need. The renderer remembers cells, cursor position, visibility and shape from frame to frame,
 * so an expected string depends on the frames before it, and their order matters.
 */
#include "console/render.h"

#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"

namespace vornake {
namespace {

// These repeat the hide and show sequences of XtermCodes and must be changed together with them.
constexpr std::string_view kHide = "\x1b[?25l";
constexpr std::string_view kShow = "\x1b[?12l\x1b[?25h";

size_t Count(const std::string& haystack, std::string_view needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    // The search goes on one byte after each match, so overlapping matches would count separately.
    ++n;
  }
  return n;
}

/// A renderer that has drawn the blank start screen already.
struct Drawn {
  Drawn() {
    std::string first;
    // This frame leaves the cursor hidden and, having ended in column 80, its position unknown, so
    // the next changed cell is always placed with a move.
    renderer.Render(screen, first);
  }
  std::string Frame() {
    std::string out;
    renderer.Render(screen, out);
    return out;
  }
  Screen screen;
  Renderer renderer{XtermCodes()};
};

TEST(SgrFor, ResetsThenSetsExplicitColours) {
  EXPECT_EQ(SgrFor(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(SgrFor(0x70), "\x1b[0;30;47m");
  // Bit 7 is blink and not part of the background: 0xF0 gives background 7, the same 47 as 0x70,
  // plus 5.
  EXPECT_EQ(SgrFor(0xF0), "\x1b[0;30;47;5m");
  // PC colour numbers become ANSI ones: PC 1 blue is ANSI 4, PC 4 red ANSI 1,
  // PC 6 brown ANSI 3, PC 3 cyan ANSI 6; the bright ones take 90-97.
  EXPECT_EQ(SgrFor(0x1E), "\x1b[0;93;44m");  // yellow (14) on blue (1)
  EXPECT_EQ(SgrFor(0x4B), "\x1b[0;96;41m");  // light cyan (11) on red (4)
  EXPECT_EQ(SgrFor(0x62), "\x1b[0;32;43m");  // green on brown
  EXPECT_EQ(SgrFor(0x08), "\x1b[0;90;40m");
}

TEST(Renderer, FirstFrameHidesClearsAndDrawsEveryCellPlacedByCup) {
  Screen screen;
  Renderer renderer(XtermCodes());
  std::string out;
  renderer.Render(screen, out);
  // Searching backwards from offset 0 can only match at the start, so this is a prefix test. The
  // hide comes first because a new renderer takes the cursor to be visible.
  EXPECT_EQ(out.rfind(std::string(kHide) + "\x1b[0m\x1b[H\x1b[2J\x1b[1;1H\x1b[0;37;40m", 0), 0u);
  // 25 rows of 80 blanks; the sequences in this frame contain no space that would add to the
  // count.
  EXPECT_EQ(Count(out, " "), 2000u);
  // Every row is placed with cup; nothing ever relies on a newline.
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_EQ(Count(out, "\x1b[" + std::to_string(row) + ";1H"), 1u) << row;
  }
  EXPECT_EQ(out.find('\n'), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  // The reset before the clear is "\x1b[0m", which this search does not match.
  EXPECT_EQ(Count(out, "\x1b[0;"), 1u);  // one SGR: all cells share NormalColours
}

TEST(Renderer, UnchangedScreenSendsNothing) {
  Drawn d;
  EXPECT_EQ(d.Frame(), "");
}

TEST(Renderer, SendsOnlyTheChangedRunAsUtf8) {
  Drawn d;
  d.screen.MoveCursor(2, 36);
  d.screen.SetColours(kReverseColours);
  d.screen.PrintText(" AB");
  d.screen.MoveCursor(5, 60);
  d.screen.SetColours(kNormalColours);
  d.screen.PrintText("\x1a");  // code 26: the arrow glyph
  // The model's cursor is hidden, so moving it adds nothing to the frame.
  d.screen.MoveCursor(1, 1);
  EXPECT_EQ(d.Frame(),
            "\x1b[2;36H\x1b[0;30;47m AB"
            "\x1b[5;60H\x1b[0;37;40m\u2192");
  EXPECT_EQ(d.Frame(), "");
}

TEST(Renderer, CellsAfterColumn80ArePlacedAgain) {
  Drawn d;
  d.screen.MoveCursor(3, 80);
  d.screen.WriteGlyph('X');
  d.screen.WriteGlyph('Y');  // wrapped to row 4 col 1
  // The colours are sent once because both cells share them, but Y needs its own move, as the
  // position is unknown after column 80.
  EXPECT_EQ(d.Frame(), "\x1b[3;80H\x1b[0;37;40mX\x1b[4;1HY");
}

TEST(Renderer, BlinkAndGlyph247) {
  Drawn d;
  d.screen.MoveCursor(19, 30);
  d.screen.SetColours(kBlinkColours);
  d.screen.PrintText("\xf7");
  // Code 247 is the almost-equal sign in code page 437.
  EXPECT_EQ(d.Frame(), "\x1b[19;30H\x1b[0;30;47;5m\u2248");
}

TEST(Renderer, VisibleCursorIsPlacedShapedAndShownAfterDrawing) {
  Drawn d;
  d.screen.MoveCursor(13, 33);
  d.screen.PrintText("OK");
  d.screen.ShowCursor(CursorShape::Underline);
  // No move follows OK: the terminal's cursor already stands in column 35, where the model has it.
  // The shape is sent because none was sent before.
  EXPECT_EQ(d.Frame(),
            "\x1b[13;33H\x1b[0;37;40mOK"
            "\x1b[4 q" +
                std::string(kShow));
  // Typing moves the cursor with it; drawing hides it first.
  d.screen.PrintText("!");
  // The colours are sent again, since the pen counts as unknown in each frame, but the unchanged
  // shape is not.
  EXPECT_EQ(d.Frame(), std::string(kHide) + "\x1b[0;37;40m!" + std::string(kShow));
  // Insert mode: only the shape changes.
  d.screen.ShowCursor(CursorShape::Block);
  EXPECT_EQ(d.Frame(), "\x1b[2 q");
  d.screen.HideCursor();
  EXPECT_EQ(d.Frame(), kHide);
}

TEST(Renderer, NoShapesWhereTheTerminalLacksThem) {
  TerminalCodes codes = XtermCodes();
  DropCursorShapes(codes);
  Renderer renderer(codes);
  Screen screen;
  screen.ShowCursor(CursorShape::Block);
  std::string out;
  renderer.Render(screen, out);
  // The shape codes end in " q" and the screen holds only blanks, so a match could only be a shape
  // code.
  EXPECT_EQ(out.find(" q"), std::string::npos);
  out.clear();
  renderer.RenderRestore(out);
  EXPECT_EQ(out, std::string(kShow) + "\x1b[0m");
}

TEST(Renderer, WithoutDecscusrTheShapesAreCnormAndCvvisWhichAlsoShowTheCursor) {
  // The Linux console's forms: civis sets an invisible cursor type, so every
  // showing must send the shape again.
  constexpr std::string_view kCivis = "\x1b[?25l\x1b[?1c";
  constexpr std::string_view kCnorm = "\x1b[?25h\x1b[?0c";
  constexpr std::string_view kCvvis = "\x1b[?25h\x1b[?8c";
  TerminalCodes codes = XtermCodes();
  codes.hide_cursor = kCivis;
  codes.show_cursor = kCnorm;
  codes.underline_cursor = kCnorm;
  codes.block_cursor = kCvvis;
  codes.default_cursor = "";
  codes.shape_shows_cursor = true;
  Drawn d;
  // The new renderer knows nothing of the frame Drawn sent, so a full frame is drawn first to keep
  // the later ones small.
  d.renderer = Renderer(codes);
  d.Frame();
  d.screen.MoveCursor(13, 33);
  d.screen.ShowCursor(CursorShape::Block);
  EXPECT_EQ(d.Frame(), "\x1b[13;33H" + std::string(kCvvis));
  d.screen.PrintText("!");
  // The shape is still Block, but drawing hid the cursor and here only a shape code shows it
  // again.
  EXPECT_EQ(d.Frame(), std::string(kCivis) + "\x1b[0;37;40m!" + std::string(kCvvis));
  d.screen.ShowCursor(CursorShape::Underline);
  EXPECT_EQ(d.Frame(), kCnorm);
  d.screen.HideCursor();
  EXPECT_EQ(d.Frame(), kCivis);
  std::string out;
  d.renderer.RenderRestore(out);
  EXPECT_EQ(out, std::string(kCnorm) + "\x1b[0m");
}

TEST(Renderer, LastCellIsBracketedWhenWritingThereWouldScroll) {
  TerminalCodes codes = XtermCodes();
  codes.wrap_off = "\x1b[?7l";
  codes.wrap_on = "\x1b[?7h";
  Renderer renderer(codes);
  Screen screen;
  std::string out;
  renderer.Render(screen, out);
  screen.MoveCursor(25, 79);
  screen.PrintText("ZQ");
  out.clear();
  renderer.Render(screen, out);
  // Writing in the last cell also scrolls rows 1 to 24 of the model, but they are all blank, so
  // only these two cells differ. Z is outside the brackets because it goes to column 79.
  EXPECT_EQ(out, "\x1b[25;79H\x1b[0;37;40mZ\x1b[?7lQ\x1b[?7h");
}

TEST(Renderer, InvalidateRedrawsWhole) {
  Drawn d;
  d.screen.MoveCursor(7, 7);
  d.screen.PrintText("Q");
  d.Frame();
  d.renderer.Invalidate();
  const std::string out = d.Frame();
  // No hide comes before the reset, because the cursor is already hidden.
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(Count(out, " "), 1999u);
  EXPECT_EQ(Count(out, "Q"), 1u);
}

TEST(Renderer, TooSmallNoticeIsCutAndForcesAFullRedraw) {
  Drawn d;
  std::string out;
  d.renderer.RenderTooSmall(20, out);
  // The notice is cut after 20 characters, in the middle of a word.
  EXPECT_EQ(out, "\x1b[0m\x1b[H\x1b[2J" + std::string(kHide) + "\x1b[1;1HVORNAKE NEEDS A TERM");
  EXPECT_EQ(Count(d.Frame(), " "), 2000u);
}

TEST(Renderer, RestoreShowsCursorAndResetsShapeOnlyWhenChanged) {
  Drawn d;
  std::string out;
  d.renderer.RenderRestore(out);
  EXPECT_EQ(out, std::string(kShow) + "\x1b[0m");
  d.screen.ShowCursor(CursorShape::Underline);
  // Underline is sent although the renderer starts with that value, because no shape counts as
  // known yet; having sent it makes the restore below add the default shape.
  d.Frame();
  out.clear();
  d.renderer.RenderRestore(out);
  EXPECT_EQ(out, std::string(kShow) + "\x1b[0 q\x1b[0m");
}

}  // namespace
}  // namespace vornake
