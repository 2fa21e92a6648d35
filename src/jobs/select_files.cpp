#include "jobs/select_files.h"

#include "convert/listing.h"

namespace vornake {

namespace {

constexpr int kInputRow = 15;
constexpr int kOutputRow = 17;
constexpr int kFailureRow = 19;
constexpr int kDialogColumn = 13;
/// The output answer starts right after "NAME FOR OUTPUT FILE ? (DEFAULT=" (32
/// characters from column 13), the default and ") ".
constexpr int kOutputAnswerColumn = 47;

bool IsQuitAnswer(const Text& answer) {
  return answer == "$" || answer == "<$>";
}

/// Proves that the input opens as slot 1 and picks the output extension; a
/// listing decides by its first line, which an empty listing lacks (code 62).
Text CheckInput(FileSlots& slots, ConversionMode mode, const Text& input_name) {
  TextInput& input = slots.OpenTextInput(1, input_name);
  if (mode == ConversionMode::BinaryToHex) return "HEX";
  HexListingReader reader(input);
  return BinaryExtensionFor(reader.ReadListingLine());
}

ConversionFiles OpenConversionFiles(FileSlots& slots, const ConversionState& state) {
  if (state.mode == ConversionMode::HexToBinary) {
    TextInput& listing = slots.OpenTextInput(1, state.input_name);
    return HexToBinaryFiles{listing, slots.CreateRecordOutput(2, state.output_name)};
  }
  RecordInput& records = slots.OpenRecordInput(1, state.input_name);
  return BinaryToHexFiles{records, slots.CreateTextOutput(2, state.output_name)};
}

/// Clears columns 13 to 78 of a dialog row.
void ClearDialogRow(JobContext& context, int row) {
  context.console.MoveCursor(row, kDialogColumn);
  context.console.PrintLine(context.texts.blanks66);
}

}  // namespace

Text DefaultOutputName(const Text& input_name, const Text& extension) {
  if (input_name.size() < 3) throw ProgramError(error_code::kIllegalFunctionCall);
  return input_name.substr(0, input_name.size() - 3) + extension;
}

std::optional<ConversionFiles> SelectFiles(JobContext& context, ConversionState& state) {
  Console& console = context.console;
  enum class Step { AskInputName, AskOutputName };
  Step step = Step::AskInputName;
  Text extension;
  while (true) {
    if (step == Step::AskInputName) {
      ClearDialogRow(context, kInputRow);
      console.MoveCursor(kInputRow, kDialogColumn);
      console.PrintText("NAME OF FILE TO CONVERT ? (INCLUDE EXTENSION) ");
      const Text answer = console.ReadLine("");
      ClearDialogRow(context, kOutputRow);
      if (IsQuitAnswer(answer)) return std::nullopt;
      state.input_name = answer;
      try {
        extension = CheckInput(context.slots, state.mode, state.input_name);
      } catch (const ProgramError& error) {
        context.trap.HandleFailure(ErrorSite::OpenInputFile, error);
        continue;
      }
      context.slots.Close(1);
      step = Step::AskOutputName;
    }

    // AskOutputName: also where a failed opening of both files goes on.
    const Text default_name = DefaultOutputName(state.input_name, extension);
    ClearDialogRow(context, kOutputRow);
    console.MoveCursor(kOutputRow, kDialogColumn);
    console.PrintText("NAME FOR OUTPUT FILE ? (DEFAULT=");
    console.PrintText(default_name);
    console.PrintText(") ");
    const Text answer = console.ReadLine("");
    ClearDialogRow(context, kFailureRow);
    if (IsQuitAnswer(answer)) return std::nullopt;
    if (answer.empty()) {
      // A long default puts this column past 80, which MoveCursor refuses.
      console.MoveCursor(kOutputRow, kOutputAnswerColumn + static_cast<int>(default_name.size()));
      console.PrintLine(default_name);
      state.output_name = default_name;
    } else {
      state.output_name = answer;
    }
    try {
      return OpenConversionFiles(context.slots, state);
    } catch (const ProgramError& error) {
      context.trap.HandleFailure(ErrorSite::OpenConversionFiles, error);
    }
  }
}

}  // namespace vornake
