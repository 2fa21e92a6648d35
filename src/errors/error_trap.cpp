/*
 * Turns a caught failure into screen output and then returns, or ends the program when a second
 * failure comes while the first is being handled. HandleFailure sets the flag and the step name,
 * and RunBranch picks the response by site. CloseAllFiles changes the step name while it works, so
 * that the ending message can say where the second failure arose.
 */
#include "errors/error_trap.h"

#include <string>

#include "base/error_messages.h"

namespace vornake {

namespace {

/// Clears the handling flag on every way out of a branch.
class HandlingScope {
 public:
  explicit HandlingScope(bool& flag) : flag_(flag) { flag_ = true; }
  // When EndProgram leaves by an exception, unwinding runs this too.
  ~HandlingScope() { flag_ = false; }
  HandlingScope(const HandlingScope&) = delete;
  HandlingScope& operator=(const HandlingScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void ErrorTrap::CloseAllFiles() {
  // Set before the call: if closing throws, the name stays, and the message reads, for example,
  // Disk not Ready IN CLOSING FILES.
  step_ = "CLOSING FILES";
  slots_.CloseAllFiles();
  step_ = "ERROR TRAP";
}

void ErrorTrap::EndWithSecondFailure(const ProgramError& second) {
  console_.LineEnd();
  std::string text(ErrorMessage(second.code()));
  text += " IN ";
  text += step_;
  console_.PrintText(text);
  console_.LineEnd();
  console_.EndProgram();
}

void ErrorTrap::HandleFailure(ErrorSite site, const ProgramError& error,
                              std::string_view drive_letter) {
  // Has to come before the step is reset below, or the message would lose the step in which the
  // second failure arose.
  if (handling_) EndWithSecondFailure(error);
  HandlingScope scope(handling_);
  step_ = "ERROR TRAP";
  // A failure while handling one is not handled again: it ends the program
  // with its message and the step where it happened.
  try {
    RunBranch(site, error, drive_letter);
  } catch (const ProgramError& second) {
    EndWithSecondFailure(second);
  }
}

void ErrorTrap::RunBranch(ErrorSite site, const ProgramError& error,
                          std::string_view drive_letter) {
  switch (site) {
    case ErrorSite::DirectoryListing:
      // Files stay open here, and the text starts wherever the cursor stands.
      for (int i = 0; i < 3; ++i) console_.Beep();
      console_.PrintText("     NO RESPONSE FROM DRIVE ");
      console_.PrintText(drive_letter);
      console_.PrintLine(". PLEASE PUT A DISK IN IT, OR CLOSE THE DOOR,");
      console_.PrintLine("");
      console_.PrintLine(
          "     OR CHECK AND SEE IF IT IS PLUGGED IN, OR WHATEVER, AND TRY TRY AGAIN !");
      return;
    case ErrorSite::OpenInputFile:
      CloseAllFiles();
      console_.Beep();
      console_.MoveCursor(17, 13);
      console_.PrintLine("FILE NOT FOUND. TRY AGAIN ! ENTER A <$> TO QUIT");
      return;
    case ErrorSite::OpenConversionFiles:
      CloseAllFiles();
      console_.Beep();
      console_.MoveCursor(19, 13);
      console_.PrintLine("NOT A VALID FILE NAME. TRY AGAIN ! ENTER A <$> TO QUIT.");
      return;
    case ErrorSite::Other:
      CloseAllFiles();
      // Other codes print nothing and go straight to the wait for a key.
      if (error.code() == error_code::kDiskFull || error.code() == error_code::kTooManyFiles) {
        console_.ClearScreen();
        console_.PrintLine("DISK OR DISK DIRECTORY IS FULL.");
        console_.PrintLine("COPY THIS PROGRAM AND YOUR SOURCE FILE TO ANOTHER DISK AND TRY AGAIN.");
        console_.PrintText("PRESS ANY KEY TO RETURN TO MENU.");
        console_.HideCursor();
      }
      console_.WaitKey();
      return;
  }
}

}  // namespace vornake
