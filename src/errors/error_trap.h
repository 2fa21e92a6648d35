#pragma once

#include <string_view>

#include "base/program_error.h"
#include "console/console.h"
#include "files/file_slots.h"

namespace vornake {

/// The step in progress when a failure is raised; decides the trap's branch.
enum class ErrorSite { DirectoryListing, OpenInputFile, OpenConversionFiles, Other };

/// The program's one failure handler. Each catch that owns a re-entry point
/// hands its failure here and then goes on at that point.
class ErrorTrap {
 public:
  ErrorTrap(Console& console, FileSlots& slots) : console_(console), slots_(slots) {}

  /// Carries out the branch for the site and the code; returns when it is done
  /// (for the Other branches after a key). A failure raised meanwhile ends the
  /// program with that failure's message.
  void HandleFailure(ErrorSite site, const ProgramError& error, std::string_view drive_letter = {});

  bool handling() const { return handling_; }

 private:
  void RunBranch(ErrorSite site, const ProgramError& error, std::string_view drive_letter);
  void CloseAllFiles();
  [[noreturn]] void EndWithSecondFailure(const ProgramError& second);

  Console& console_;
  FileSlots& slots_;
  bool handling_ = false;
  const char* step_ = "ERROR TRAP";  ///< named in the message of a second failure
};

}  // namespace vornake
