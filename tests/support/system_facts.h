#pragma once

#include <string>
#include <vector>

namespace brelvix::testing {

// What this machine says about itself, asked through the system's own calls
// rather than the commands and texts the program uses.
struct SystemFacts {
  std::string os;    // as the program names it: "windows", "linux"
  std::string arch;  // "x86_64", "aarch64"
  // Texts that the operating system's version command prints, each somewhere
  // in its output: the system's name and its version numbers.
  std::vector<std::string> version_texts;
};

SystemFacts system_facts();

}  // namespace brelvix::testing
