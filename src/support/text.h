#pragma once

#include <string>
#include <string_view>

namespace brelvix::text {

bool is_valid_utf8(std::string_view bytes);

// True when every byte is below 0x80.
bool is_ascii(std::string_view bytes);

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD (one per
// maximal invalid subpart, as the usual "lossy" decoders do).
std::string sanitize_utf8(std::string_view bytes);

// UTF-16LE bytes to UTF-8; unpaired surrogates become U+FFFD. A trailing odd
// byte becomes U+FFFD too.
std::string utf16le_to_utf8(std::string_view bytes);

// UTF-8 to UTF-16LE bytes (no terminating NUL).
std::string utf8_to_utf16le(std::string_view text);

// Unicode lower-case mapping (full mappings, final sigma included).
std::string to_lower(std::string_view text);

// Unicode upper-case mapping, simple mappings only (one character for one), as
// Windows upper-cases names to compare them regardless of letter case.
// Bytes that are not UTF-8 stay as they are. `out` is replaced.
void to_upper_into(std::string_view text, std::string& out);
std::string to_upper(std::string_view text);

// True when the texts are equal after to_upper: names that Windows takes as one.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// True for a code point with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

// The text without Unicode White_Space at either end.
std::string_view trim(std::string_view text);

// The text in double quotes with the escapes a debug printer uses: \" \\ \t \r \n \0,
// and \u{...} for characters that do not print.
std::string debug_quote(std::string_view text);

}  // namespace brelvix::text
