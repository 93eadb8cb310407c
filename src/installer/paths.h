#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace brelvix::installer {

inline constexpr std::string_view kLogTarget = "qbauzlc_jqecrj_installer::installer";
inline constexpr std::string_view kBundleId = "com.brelvix.illustrator.cep";

// The per-user CEP extensions folder: the roaming application data joined with
// "Adobe/CEP/extensions", or "Could not determine APPDATA directory".
std::expected<platform::Path, std::string> extensions_dir();

// extensions_dir() joined with the bundle id, or extensions_dir()'s error text.
std::expected<platform::Path, std::string> plugin_dir();

}  // namespace brelvix::installer
