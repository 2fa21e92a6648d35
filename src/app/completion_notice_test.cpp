#include "app/completion_notice.h"

#include <gtest/gtest.h>

#include <string>

#include "base/code_of.h"
#include "console/fakes.h"
#include "files/memory_fs.h"

namespace vornake {
namespace {

using testing::CodeOf;
using testing::FakeConsole;

class CompletionNoticeTest : public ::testing::Test {
 protected:
  FakeConsole fake;
  MemoryFileSystem fs;
  Drives drives{fs};
  FileSlots slots{drives};
  ErrorTrap trap{fake.console, slots};
  const FixedTexts texts = BuildFixedTexts();
  JobContext context{fake.console, slots, drives, trap, texts};
};

TEST_F(CompletionNoticeTest, CentredInReverseColoursThenAKeyPrompt) {
  struct Case {
    std::string name;
    int column;
  };
  // The notice adds 10 characters to the name: PROG.HEX makes 18, so (80 - 18) / 2 = 31; 68
  // letters make 78, which leaves column 1.
  for (const Case& c : {Case{"PROG.HEX", 31}, Case{"A.COM", 32}, Case{"prog.hex", 31},
                        Case{std::string(68, 'N'), 1}}) {
    SCOPED_TRACE(c.name);
    FakeConsole local;
    JobContext job{local.console, slots, drives, trap, texts};
    // Shown first, so that the hidden cursor checked below is the notice's doing.
    local.screen.ShowCursor(CursorShape::Underline);
    local.keys.Type("x");
    ShowCompletionNotice(job, c.name);
    const std::string notice = " " + c.name + " CREATED ";
    EXPECT_EQ(local.screen.RowText(22).substr(c.column - 1, notice.size()), notice);
    for (int col = 1; col <= 80; ++col) {
      const bool in_notice = col >= c.column && col < c.column + static_cast<int>(notice.size());
      EXPECT_EQ(local.screen.CellAt(22, col).attribute, in_notice ? 112 : 7) << col;
    }
    EXPECT_EQ(local.screen.RowText(24).substr(26, 28), "PRESS ANY KEY TO CONTINUE...");
    EXPECT_EQ(local.screen.CellAt(24, 27).attribute, 7);
    EXPECT_FALSE(local.screen.CursorVisible());
    EXPECT_TRUE(local.keys.keys.empty());  // the key was taken and thrown away
  }
}

TEST_F(CompletionNoticeTest, ANameTooLongToCentreFailsBeforeAnythingIsShown) {
  fake.keys.Type("x");
  // 69 letters make 79, and (80 - 79) / 2 rounds down to 0, a column MoveCursor refuses.
  EXPECT_EQ(CodeOf([&] { ShowCompletionNotice(context, std::string(69, 'N')); }), 5);
  EXPECT_EQ(fake.screen.RowText(22), std::string(80, ' '));
  // The key still queued shows that the wait was never reached.
  EXPECT_EQ(fake.keys.keys.size(), 1u);
}

}  // namespace
}  // namespace vornake
