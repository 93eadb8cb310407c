/*
 * Fills SystemFacts from uname: os is sysname in lower case, "Linux" giving "linux", arch is the
 * machine name as given, and version_texts holds four uname fields; throws when uname fails.
 */
#include "support/system_facts.h"

#include <sys/utsname.h>

#include <cctype>
#include <stdexcept>

namespace brelvix::testing {

SystemFacts system_facts() {
  utsname names{};
  if (::uname(&names) != 0) throw std::runtime_error("uname failed");
  SystemFacts facts;
  for (const char* c = names.sysname; *c != '\0'; ++c) {
    facts.os.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
  }
  facts.arch = names.machine;
  facts.version_texts = {names.sysname, names.release, names.version, names.machine};
  return facts;
}

}  // namespace brelvix::testing
