#pragma once

#include <string_view>

namespace vornake {

/// The message text of an error code; "Unprintable error" for codes outside the table.
std::string_view ErrorMessage(int code);

}  // namespace vornake
