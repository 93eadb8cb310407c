/*
 * Converts between UTF-8 and wide strings by way of the UTF-16LE byte helpers, checks surrogate
 * pairing, and writes a whole buffer to a handle.
 */
#include "platform/win32/common.h"

#include "support/text.h"

namespace brelvix::platform::win32 {

static_assert(sizeof(wchar_t) == 2, "Windows' wide characters are UTF-16 code units");

// The text helpers work on UTF-16LE bytes, which is how wide strings sit in
// memory on every Windows machine.
std::wstring to_wide(std::string_view text) {
  std::string bytes = text::utf8_to_utf16le(text);
  std::wstring wide(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // The low byte comes first, so bytes 41 00 give 0x0041.
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return wide;
}

std::string from_wide(std::wstring_view text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (wchar_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
  }
  return text::utf16le_to_utf8(bytes);
}

bool is_well_formed(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    wchar_t unit = text[i];
    // A high surrogate is valid only when a low surrogate follows it, and the pair is skipped as
    // one unit.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

OsResult<void> write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a DWORD length, so a larger buffer goes out in pieces of at most 1 GiB.
    DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      return std::unexpected(last_os_error());
    }
    // A partial write advances only past the bytes actually written, and the loop retries the
    // rest.
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace brelvix::platform::win32
