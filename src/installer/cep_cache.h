#pragma once

#include <expected>
#include <string>

namespace brelvix::installer {

// Removes CEP's browser cache folder, "cep_cache" in the temporary-files
// folder, with its content. Gives the message for the user.
std::expected<std::string, std::string> clear_cep_cache_dir();

}  // namespace brelvix::installer
