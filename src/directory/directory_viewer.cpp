#include "directory/directory_viewer.h"

#include "directory/list_directory.h"

namespace vornake {

namespace {

constexpr int kPromptRow = 3;
constexpr int kPromptColumn = 28;
constexpr int kEchoColumn = 53;
constexpr int kListingRow = 5;

bool IsDriveLetter(const Text& key) {
  // An extended key starts with code 0 and so is refused like any other key.
  const auto code = static_cast<unsigned char>(key.front());
  return (code >= 'A' && code <= 'F') || (code >= 'a' && code <= 'f');
}

/// Waits for a single key A-F in either case and returns it as typed; every
/// other key beeps and has the prompt erased and drawn again.
Text AskDriveLetter(JobContext& context) {
  Console& console = context.console;
  while (true) {
    console.MoveCursor(kPromptRow, kPromptColumn);
    console.PrintText("ENTER DRIVE LETTER (A-F):");
    const Text key = console.WaitKey();
    if (IsDriveLetter(key)) return key;
    console.Beep();
    console.MoveCursor(kPromptRow, kPromptColumn);
    console.PrintLine(context.texts.blanks25);
  }
}

/// The step after the listing, and where a failed listing goes on: true for
/// another drive, false to leave the job.
bool AskViewAnother(JobContext& context) {
  Console& console = context.console;
  console.PrintLine("");
  console.PrintLine("");
  console.PrintText(context.texts.blanks25);
  console.PrintText("   VIEW ANOTHER ? (Y OR N) ");
  while (true) {
    const Text key = console.WaitKey();
    if (key == "Y" || key == "y") return true;
    if (key == "N" || key == "n") return false;
    console.Beep();
  }
}

}  // namespace

void ViewDirectory(JobContext& context) {
  Console& console = context.console;
  do {
    console.ClearScreen();
    console.MoveCursor(1, 30);
    console.SetColours(kReverseColours);
    console.PrintText(" VIEW DISK DIRECTORY ");
    console.SetColours(kNormalColours);
    const Text letter = AskDriveLetter(context);
    // Only a failure of the echo or the listing belongs to the drive; it is
    // reported below what was listed, and the question follows as usual.
    try {
      console.MoveCursor(kPromptRow, kEchoColumn);
      console.PrintLine(letter);
      console.MoveCursor(kListingRow, 1);
      ListDirectory(console, context.drives, letter + ":*.*");
    } catch (const ProgramError& error) {
      context.trap.HandleFailure(ErrorSite::DirectoryListing, error, letter);
    }
  } while (AskViewAnother(context));
}

}  // namespace vornake
