#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace brelvix::installer {

// Starts Illustrator without arguments and does not wait for it. `path` is an
// installation folder (its program file below it is started) or the program
// file itself.
std::expected<void, std::string> start_illustrator(std::string_view path);

}  // namespace brelvix::installer
