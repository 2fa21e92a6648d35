#include "jobs/status_fields.h"

namespace vornake {

namespace {

constexpr int kStatusRow = 19;
constexpr int kReadingColumn = 13;
constexpr int kWritingColumn = 50;

void ShowStatus(Console& console, int column, std::string_view word, const Text& name) {
  console.MoveCursor(kStatusRow, column);
  console.SetColours(kBlinkColours);
  console.PrintText(word);
  console.PrintText(name);
  console.PrintText(" ");
  console.SetColours(kNormalColours);
  // The status stands while the chunk is read or written: let it show.
  console.Refresh();
}

/// 25 blanks: a name longer than 15 characters leaves its tail.
void ClearStatus(JobContext& context, int column) {
  // The work of the chunk has just ended, and the frame time passes during
  // work: the terminal's look falls on this step. Let it see the status that
  // stood during the work, not the blanks printed right after, or no status
  // would ever reach the terminal during a long conversion.
  context.console.Refresh();
  context.console.MoveCursor(kStatusRow, column);
  context.console.PrintText(context.texts.blanks25);
}

}  // namespace

void ShowHeading(Console& console, std::string_view heading) {
  console.MoveCursor(13, 29);
  console.SetColours(kReverseColours);
  console.PrintText(heading);
  console.SetColours(kNormalColours);
}

void ShowReadingStatus(Console& console, const Text& input_name) {
  ShowStatus(console, kReadingColumn, " READING ", input_name);
}

void ClearReadingStatus(JobContext& context) {
  ClearStatus(context, kReadingColumn);
}

void ShowWritingStatus(Console& console, const Text& output_name) {
  ShowStatus(console, kWritingColumn, " WRITING ", output_name);
}

void ClearWritingStatus(JobContext& context) {
  ClearStatus(context, kWritingColumn);
}

void StatusFieldsFace::ChunkReading() {
  ShowReadingStatus(context_.console, state_.input_name);
}

void StatusFieldsFace::ChunkWriting(size_t) {
  ClearReadingStatus(context_);
  ShowWritingStatus(context_.console, state_.output_name);
}

void StatusFieldsFace::ChunkWritten(size_t) {
  ClearWritingStatus(context_);
}

}  // namespace vornake
