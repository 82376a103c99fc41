// The device maker's key that opens the bootloader; the settings may name another for a device line that
// uses a different one.
#pragma once

#include <string_view>

namespace tidewren {

inline constexpr std::string_view BootL_DefaultKey = "SYwcpsjnmx";

}  // namespace tidewren
