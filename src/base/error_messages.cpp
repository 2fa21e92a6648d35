/*
 * Turns a numeric error code into its fixed message text through a single switch; the returned
 * views refer to string literals, so they stay valid for the whole run and own nothing.
 */
#include "base/error_messages.h"

namespace vornake {

std::string_view ErrorMessage(int code) {
  switch (code) {
    case 5:
      return "Illegal function call";
    case 6:
      return "Overflow";
    case 52:
      return "Bad file number";
    case 53:
      return "File not found";
    case 55:
      return "File already open";
    case 61:
      return "Disk full";
    case 62:
      return "Input past end";
    case 67:
      return "Too many files";
    case 70:
      return "Disk Write Protect";
    case 71:
      return "Disk not Ready";
    case 72:
      return "Disk Media Error";
    default:
      return "Unprintable error";
  }
}

}  // namespace vornake
