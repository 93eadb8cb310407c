/*
 * Runs the source tree's Python script on a ZIP file and parses its standard output as JSON; it
 * also decodes hexadecimal text into bytes.
 */
#include "support/inspect_zip.h"

#include <stdexcept>

#include "support/python.h"

namespace brelvix::testing {

nlohmann::json inspect_zip(const platform::Path& zip) {
  const std::string script = std::string(BRELVIX_SOURCE_DIR) + "/tests/tools/inspect_zip.py";
  PythonRun run = run_python({script, python_path(zip)});
  if (run.exit_code != 0) {
    throw std::runtime_error("python3 zipfile could not read " + platform::path_to_text(zip));
  }
  return nlohmann::json::parse(run.standard_output);
}

std::string from_hex(const std::string& hex) {
  std::string out;
  // Each byte takes two digits, so "4a0f" gives 0x4a and 0x0f, and a trailing odd digit is
  // dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace brelvix::testing
