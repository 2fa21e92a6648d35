#include "app/program.h"

#include "app/completion_notice.h"
#include "app/title_screen.h"
#include "directory/directory_viewer.h"
#include "jobs/conversions.h"

namespace vornake {

namespace {

void RunOneJob(JobContext& context) {
  switch (ShowTitleScreen(context)) {
    case 1:
      // An empty result skips the notice, and the loop goes back to the menu.
      if (auto output = ConvertHexToBinary(context)) ShowCompletionNotice(context, *output);
      break;
    case 2:
      if (auto output = ConvertBinaryToHex(context)) ShowCompletionNotice(context, *output);
      break;
    case 3:
      ViewDirectory(context);
      break;
    default:
      // Choice 4 gets here; the exit leaves by throwing ProgramEnd, which the catch in RunProgram
      // lets through.
      ShowExitScreen(context);
  }
}

}  // namespace

void RunProgram(Console& console, Drives& drives, FileSlots& slots) {
  const FixedTexts texts = BuildFixedTexts();
  ErrorTrap trap(console, slots);
  JobContext context{console, slots, drives, trap, texts};
  while (true) {
    try {
      RunOneJob(context);
    } catch (const ProgramError& error) {
      trap.HandleFailure(ErrorSite::Other, error);
    }
  }
}

}  // namespace vornake
