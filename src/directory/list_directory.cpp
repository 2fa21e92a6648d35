#include "directory/list_directory.h"

#include <vector>

namespace vornake {

namespace {

constexpr int kEntryWidth = 12;

}  // namespace

void ListDirectory(Console& console, Drives& drives, const Text& pattern) {
  // The pattern always asks for every name ("*.*"), so only its drive letter
  // matters; an empty pattern names no drive and fails like a wrong letter.
  const char letter = pattern.empty() ? '\0' : pattern.front();
  // The whole listing is gathered first, so a drive that fails prints nothing.
  const std::vector<Text> entries = ListOrdinaryFiles(drives, letter);
  const Screen& screen = console.screen();
  for (const Text& entry : entries) {
    console.PrintText(entry);
    // Another entry and its separating blank need 13 columns.
    if (screen.CursorColumn() - 1 + kEntryWidth + 1 >= kColumns) {
      console.LineEnd();
    } else {
      console.PrintText(" ");
    }
  }
  if (screen.CursorColumn() != 1) console.LineEnd();
}

}  // namespace vornake
