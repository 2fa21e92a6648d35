#pragma once

#include <string_view>

#include "convert/engine.h"
#include "errors/job_context.h"
#include "jobs/conversion_state.h"

namespace vornake {

/// The job's heading on row 13, in reverse colours over the choice prompt.
void ShowHeading(Console& console, std::string_view heading);

/// " READING " and the input name, blinking at row 19, column 13.
void ShowReadingStatus(Console& console, const Text& input_name);
void ClearReadingStatus(JobContext& context);
/// " WRITING " and the output name, blinking at row 19, column 50.
void ShowWritingStatus(Console& console, const Text& output_name);
void ClearWritingStatus(JobContext& context);

/// Row 19 while the engine works: the reading status while a chunk is
/// gathered, the writing status while it is written.
class StatusFieldsFace : public ConversionObserver {
 public:
  StatusFieldsFace(JobContext& context, ConversionState& state)
      : context_(context), state_(state) {}

  void ChunkReading() override;
  void ChunkWriting(size_t count) override;
  /// The chunk is in the output's hands; it reaches the disk in large pieces.
  void ChunkWritten(size_t count) override;

 protected:
  JobContext& context_;
  ConversionState& state_;
};

}  // namespace vornake
