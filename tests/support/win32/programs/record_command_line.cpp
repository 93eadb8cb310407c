// A small program for the process tests on Windows: it writes the command
// line it was given, and the arguments that the C runtime and
// CommandLineToArgvW read from it, to the file named by BRELVIX_RECORD_TO.
// Each text is UTF-8 and ends with a NUL (arguments may hold line feeds);
// the groups are "line", "crt <n>" then n texts, "shell <n>" then n texts.

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* target = _wgetenv(L"BRELVIX_RECORD_TO");
  if (target == nullptr) return 2;
  auto text = [](const std::string& t) { return t + '\0'; };
  std::string out = text("line") + text(utf8(GetCommandLineW()));
  out += text("crt " + std::to_string(argc - 1));
  for (int i = 1; i < argc; ++i) out += text(utf8(argv[i]));
  int count = 0;
  wchar_t** shell = CommandLineToArgvW(GetCommandLineW(), &count);
  if (shell == nullptr) return 3;
  out += text("shell " + std::to_string(count - 1));
  for (int i = 1; i < count; ++i) out += text(utf8(shell[i]));
  LocalFree(shell);
  // Written under another name first, so that a reader never sees half of it.
  std::wstring partial = std::wstring(target) + L".part";
  FILE* file = _wfopen(partial.c_str(), L"wb");
  if (file == nullptr) return 4;
  std::fwrite(out.data(), 1, out.size(), file);
  std::fclose(file);
  return MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
