#pragma once

// Helpers for the tests of the Windows backend, which run under Wine in a
// prefix of their own: registry fixtures go in through the system's own
// `reg` tool, as a user would load an export.

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/process.h"
#include "platform/self_process.h"
#include "platform/temp_folder.h"
#include "support/text.h"

namespace brelvix::testing::win32 {

// The full path of a program in the system folder, the only way to name a
// program that run_captured starts.
std::string system_program(std::string_view name);

// Runs the system's `reg` tool; a failure throws with what it said.
inline std::string reg(const std::vector<std::string>& args) {
  auto ran = platform::run_captured(system_program("reg.exe"), args);
  if (!ran) throw std::runtime_error("`reg` could not be run: " + ran.error().message());
  if (ran->exit_code != 0) {
    throw std::runtime_error(fmt::format("`reg {}` failed with exit code {}: {}",
                                         fmt::join(args, " "), ran->exit_code,
                                         ran->standard_output));
  }
  return ran->standard_output;
}

// An export as `reg export` writes it: UTF-16LE with a byte-order mark and
// CRLF line ends, the header line first.
inline std::string as_reg_export(std::string_view body) {
  std::string text = "Windows Registry Editor Version 5.00\n\n" + std::string(body);
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  return "\xFF\xFE" + text::utf8_to_utf16le(crlf);
}

// A key path of its own for one test, below HKCU or HKLM "SOFTWARE\BrelvixTests".
inline std::string unique_key_name() {
  std::random_device random;
  return fmt::format("SOFTWARE\\BrelvixTests\\t{:08x}{:08x}", random(), random());
}

// Imports the export body (sections and values) with `reg import`.
inline void reg_import(std::string_view body) {
  auto folder = platform::TempFolder::create();
  if (!folder) throw std::runtime_error("no temporary folder: " + folder.error().message());
  std::filesystem::path file = folder->path() / "fixture.reg";
  {
    std::string bytes = as_reg_export(body);
    FILE* out = _wfopen(file.c_str(), L"wb");
    if (out == nullptr) throw std::runtime_error("cannot write the fixture");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  reg({"import", platform::path_to_text(file)});
}

// Removes a key with everything below it; a missing key is fine.
inline void reg_delete_tree(std::string_view full_key) {
  platform::run_captured(system_program("reg.exe"), {"delete", std::string(full_key), "/f"});
}

// The program of the process tests, built beside the test program.
inline std::filesystem::path record_command_line_program() {
  auto self = platform::current_program_file();
  if (!self) throw std::runtime_error("no program path: " + self.error().message());
  return self->parent_path() / "brelvix_record_command_line.exe";
}

}  // namespace brelvix::testing::win32
