#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelvix::platform::win32 {

// The command line that CreateProcessW passes on, written so that the C
// runtime's parser (and CommandLineToArgvW) gives the child exactly `program`
// as its first argument and `args` after it. Nothing when a text cannot be
// passed: a NUL anywhere, or a double quote in the program's name.
std::optional<std::wstring> build_command_line(std::wstring_view program,
                                               const std::vector<std::wstring>& args);

// The arguments after the program's name in a command line, as they stand.
std::wstring_view arguments_after_program(std::wstring_view command_line);

}  // namespace brelvix::platform::win32
