/*
 * Reports the operating system, the processor architecture and the version texts of the machine
 * the tests run on. The version comes from ntdll's RtlGetVersion, looked up at run time, and the
 * architecture from GetNativeSystemInfo, which describes the machine rather than the emulated
 * process.
 */
#include "support/system_facts.h"

#include <windows.h>

#include <stdexcept>

#include <fmt/format.h>

namespace brelvix::testing {

namespace {

// RtlGetVersion tells the version as it is; GetVersionExW may be told to lie
// by the program's compatibility settings.
struct VersionInfo {
  // The fields must stay in this order and size, since the call fills them by layout, and size
  // must be set before the call.
  ULONG size, major, minor, build, platform;
  WCHAR service_pack[128];
};

}  // namespace

SystemFacts system_facts() {
  using RtlGetVersion = LONG(WINAPI*)(VersionInfo*);
  auto get_version = reinterpret_cast<RtlGetVersion>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  VersionInfo version{};
  version.size = sizeof version;
  // Any nonzero status is failure.
  if (get_version == nullptr || get_version(&version) != 0) {
    throw std::runtime_error("RtlGetVersion failed");
  }
  SYSTEM_INFO system{};
  ::GetNativeSystemInfo(&system);
  SystemFacts facts;
  facts.os = "windows";
  switch (system.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      facts.arch = "x86_64";
      break;
    case PROCESSOR_ARCHITECTURE_ARM64:
      facts.arch = "aarch64";
      break;
    default:
      // Other architectures keep their raw number in the text, so a failing test shows it.
      facts.arch = fmt::format("processor architecture {}", system.wProcessorArchitecture);
  }
  facts.version_texts = {"Microsoft Windows",
                         fmt::format("{}.{}.{}", version.major, version.minor, version.build)};
  return facts;
}

}  // namespace brelvix::testing
