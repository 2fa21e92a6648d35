#include "app/completion_notice.h"

namespace vornake {

void ShowCompletionNotice(JobContext& context, const Text& output_name) {
  Console& console = context.console;
  const Text notice = " " + output_name + " CREATED ";
  const int length = static_cast<int>(notice.size());
  // Rounded down; a name too long to centre gives a column below 1, refused.
  const int column = (80 - length) / 2;
  console.MoveCursor(22, column);
  console.SetColours(kReverseColours);
  console.PrintText(notice);
  console.SetColours(kNormalColours);
  console.MoveCursor(24, 27);
  console.PrintText("PRESS ANY KEY TO CONTINUE...");
  console.HideCursor();
  console.WaitKey();
}

}  // namespace vornake
