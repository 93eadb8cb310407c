#pragma once

#include <optional>
#include <string_view>

namespace brelvix::detection {

// Path texts read from the registry are Windows paths whatever machine reads
// them: '\' and '/' both separate, "C:" and "\\server\share" are prefixes, and
// a root such as "C:\" has no final name. Results are slices of the input.

// The path without its final component, as Windows path parsing gives it:
// "C:\A\b.exe" -> "C:\A", "C:\A" -> "C:\", "b.exe" -> ""; nothing for a root,
// a bare prefix or the empty text.
std::optional<std::string_view> windows_parent(std::string_view path);

// The final component when it is a normal name (not ".", "..", a prefix or a root).
std::optional<std::string_view> windows_file_name(std::string_view path);

}  // namespace brelvix::detection
