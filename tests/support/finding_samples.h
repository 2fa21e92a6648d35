#pragma once

// A listing for each kind of finding that check -v gives, in the order of the
// program's kinds (FindingKind): the unit tests hold each sample to its kind,
// the end-to-end tests the warning's count to check -v's lines for each.

#include <string>
#include <vector>

#include "support/sample_listings.h"

namespace vornake::test_support {

struct FindingSample {
  const char* kind;
  std::string listing;
};

/// Each sample is 256 bytes as tohex lists them, with one kind of typo made
/// in it (the not-a-digit one past the findings shown, to hold the cap too).
inline std::vector<FindingSample> FindingSamples() {
  const std::string bytes = Filled(SampleBytes(256));
  const std::string checksum = ";checksum " + std::to_string(ChecksumOf(bytes));
  std::vector<std::string> digits;
  for (size_t at = 0; at < bytes.size(); at += 32) {
    std::string line = DigitLines(bytes.substr(at, 32), 32);
    digits.push_back(line.substr(0, line.size() - 2));
  }
  auto listing = [&](std::vector<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text + "\x1a";
  };
  auto typed = [&](auto edit) {
    std::vector<std::string> lines = digits;
    edit(lines);
    lines.push_back("");
    lines.push_back(checksum);
    return listing(lines);
  };
  std::vector<std::string> after = digits;  // a line after the checksum line
  after.insert(after.end() - 1, checksum);
  // With the sums line of the 8 lines, as tohex --line-sums writes it.
  auto summed = [&](auto edit) {
    std::vector<std::string> lines = digits;
    lines.push_back(SumsLineOf(bytes));
    edit(lines);
    lines.push_back("");
    lines.push_back(checksum);
    return listing(lines);
  };
  std::vector<std::string> early = digits;  // a wrong checksum line before the last
  early.insert(early.begin() + 4, ";checksum 5");
  early.push_back(checksum);
  std::vector<std::string> lettered = digits;  // a letter for the checksum's last digit
  lettered.push_back("");
  lettered.push_back(checksum.substr(0, checksum.size() - 1) + "l");
  return {
      {"a blank between digits", typed([](auto& l) { l[1].insert(10, " "); })},
      {"a blank after the digits", typed([](auto& l) { l[7] = l[7].substr(0, 62) + " "; })},
      {"not a hex digit", typed([](auto& l) {
         for (size_t i = 0; i < 3; ++i) l[i].replace(0, 40, 40, 'O');
       })},
      {"an odd number of digits", typed([](auto& l) { l[2].erase(5, 1); })},
      {"another length", typed([](auto& l) { l[3].erase(10, 2); })},
      {"a short last line", typed([](auto& l) { l.back().erase(20, 2); })},
      {"a comment naming a checksum", typed([](auto& l) { l.insert(l.begin(), "; checksum 1"); })},
      {"a misspelt checksum line", typed([](auto& l) { l.insert(l.begin(), ";chekcsum 1"); })},
      {"a letter in the checksum", listing(lettered)},
      {"a checksum line that disagrees", listing(early)},
      {"data after the checksum line", listing(after)},
      {"a line whose sum disagrees", summed([](auto& l) { l[2][7] = l[2][7] == '0' ? '1' : '0'; })},
      {"a sums line of another count", summed([](auto& l) { l[8] += " 0000"; })},
      {"a sums line's word that is no sum", summed([](auto& l) { l[8].replace(6, 4, "12G4"); })},
      {"whole blocks missed", typed([](auto& l) { l.erase(l.begin() + 5); })},
  };
}

}  // namespace vornake::test_support
