#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brelvix::detection {

// One or more ASCII digits, optionally after a single "+", whose value fits in
// 32 bits. Anything else (empty text, a sign alone, "-", white space, other
// characters, overflow) does not read.
std::optional<std::uint32_t> read_unsigned(std::string_view text);

// A decimal floating-point number: an optional sign, digits with an optional
// fraction, an optional exponent; or inf, infinity, nan in any letter case.
// Too large a value reads as infinity, too small a one as zero.
std::optional<double> read_floating(std::string_view text);

}  // namespace brelvix::detection
