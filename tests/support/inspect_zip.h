#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/paths.h"

namespace brelvix::testing {

// Reads the ZIP file with Python's zipfile module (tests/tools/inspect_zip.py)
// and returns its findings. Throws, naming python3, when the tool cannot run.
nlohmann::json inspect_zip(const platform::Path& zip);

// The bytes of a lower-case hexadecimal text.
std::string from_hex(const std::string& hex);

}  // namespace brelvix::testing
