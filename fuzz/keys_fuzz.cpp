// DecodeKey over arbitrary terminal bytes, decoded as the terminal does: with
// final = false while more bytes may come, and final = true once they have not.
// The keys must not depend on how the bytes arrived.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "fuzz_check.h"

namespace vornake::fuzz {
namespace {

void CheckKeyText(const std::string& key) {
  if (key.size() == 1) {
    Check(key[0] != '\0', "a one-character key of code 0 (the start of an extended key)");
  } else if (key.size() == 2) {
    Check(key[0] == '\0', "a two-character key that is not code 0 and a scan code");
    Check(key[1] != '\0', "an extended key with scan code 0");
  } else {
    Check(key.empty(), "a key text longer than two characters");
  }
}

/// One decoding step at the start of `pending`; `final` when no more bytes come.
DecodedKey Step(std::string_view pending, bool final) {
  DecodedKey decoded = DecodeKey(pending, final);
  Check(decoded.consumed <= pending.size(), "DecodeKey consumed more than its input");
  if (final) Check(decoded.consumed > 0, "DecodeKey made no progress with final = true");
  if (decoded.consumed == 0) Check(decoded.key.empty(), "a key from a step that consumed nothing");
  CheckKeyText(decoded.key);
  if (!final && decoded.consumed > 0) {
    // A step decided without waiting must not change its mind when told that nothing follows.
    const DecodedKey settled = DecodeKey(pending, true);
    Check(settled.consumed == decoded.consumed && settled.key == decoded.key,
          "final = true changed a step that did not wait");
  }
  return decoded;
}

/// The keys of `input` when its bytes arrive `piece` at a time (0: all at once).
std::vector<std::string> DecodeAll(std::string_view input, size_t piece) {
  std::vector<std::string> keys;
  std::string pending;
  size_t arrived = 0;
  while (arrived < input.size() || !pending.empty()) {
    DecodedKey decoded = Step(pending, false);
    if (decoded.consumed == 0) {
      if (arrived < input.size()) {
        const size_t n = piece == 0 ? input.size() - arrived : piece;
        pending.append(input.substr(arrived, n));
        arrived += std::min(n, input.size() - arrived);
        continue;
      }
      decoded = Step(pending, true);  // the Esc delay has passed
    }
    pending.erase(0, decoded.consumed);
    if (!decoded.key.empty()) keys.push_back(std::move(decoded.key));
  }
  return keys;
}

}  // namespace
}  // namespace vornake::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornake::fuzz;
  const std::string_view input = AsText(data, size);
  const auto whole = DecodeAll(input, 0);
  Check(whole == DecodeAll(input, 1), "the keys depend on how the bytes arrived (one at a time)");
  Check(whole == DecodeAll(input, 3), "the keys depend on how the bytes arrived (three at a time)");
  return 0;
}
