#pragma once

#include <stdexcept>

namespace vornake {

/// A regular input whose size or modification time changed while it was
/// read (cut short, grown or rewritten): what was read is neither the old
/// file nor the new one, so nothing made of it may stand as its result.
class InputChanged : public std::runtime_error {
 public:
  InputChanged() : std::runtime_error("changed while being read") {}
};

}  // namespace vornake
