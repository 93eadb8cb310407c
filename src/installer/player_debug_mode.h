#pragma once

#include <array>
#include <string_view>

namespace brelvix::installer {

// The HKEY_CURRENT_USER keys that an install writes, in this order.
inline constexpr std::array<std::string_view, 5> kCsxsKeys = {
    "SOFTWARE\\Adobe\\CSXS.12", "SOFTWARE\\Adobe\\CSXS.11", "SOFTWARE\\Adobe\\CSXS.10",
    "SOFTWARE\\Adobe\\CSXS.9", "SOFTWARE\\Adobe\\CSXS.8"};

// Sets PlayerDebugMode to "1" under every key of kCsxsKeys so that unsigned
// extensions load. A key that cannot be written is logged and passed over.
void enable_player_debug_mode();

}  // namespace brelvix::installer
