#include "platform/win32/command_line.h"

namespace brelvix::platform::win32 {

namespace {

// The program's name is read up to the closing quote, with no escapes: a
// file name cannot hold a double quote anyway.
void append_program(std::wstring& line, std::wstring_view program) {
  line.push_back(L'"');
  line.append(program);
  line.push_back(L'"');
}

// Backslashes are literal unless they stand before a double quote: then each
// pair gives one backslash and an odd one makes the quote literal.
void append_argument(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line.append(arg);
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(2 * backslashes + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line.push_back(c);
  }
  // Doubled, so that the closing quote stays a quote.
  line.append(2 * backslashes, L'\\');
  line.push_back(L'"');
}

}  // namespace

std::optional<std::wstring> build_command_line(std::wstring_view program,
                                               const std::vector<std::wstring>& args) {
  if (program.find_first_of(std::wstring_view(L"\"\0", 2)) != std::wstring_view::npos) {
    return std::nullopt;
  }
  std::wstring line;
  append_program(line, program);
  for (const std::wstring& arg : args) {
    if (arg.find(L'\0') != std::wstring::npos) return std::nullopt;
    line.push_back(L' ');
    append_argument(line, arg);
  }
  return line;
}

std::wstring_view arguments_after_program(std::wstring_view command_line) {
  std::size_t end = 0;
  if (!command_line.empty() && command_line.front() == L'"') {
    end = command_line.find(L'"', 1);
    end = end == std::wstring_view::npos ? command_line.size() : end + 1;
  } else {
    end = command_line.find_first_of(L" \t");
    if (end == std::wstring_view::npos) end = command_line.size();
  }
  std::wstring_view rest = command_line.substr(end);
  while (!rest.empty() && (rest.front() == L' ' || rest.front() == L'\t')) rest.remove_prefix(1);
  return rest;
}

}  // namespace brelvix::platform::win32
