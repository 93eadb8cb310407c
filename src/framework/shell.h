#pragma once

// Opening web addresses in the system's default browser.

#include <string_view>

#include "framework/context.h"

namespace brelvix::framework::shell {

// The rule for targets the page may open, read from the first character:
// ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
inline constexpr std::string_view kOpenRule = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

bool open_rule_matches(std::string_view target);

// Hands an accepted target to the system's default handler (xdg-open here,
// started directly, never through a shell; the shell's association on Windows).
Result<void> open(std::string_view target);

}  // namespace brelvix::framework::shell
