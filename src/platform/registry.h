#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_error.h"

namespace brelvix::platform::registry {

enum class Root { LocalMachine, ClassesRoot, CurrentUser };

// "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER".
std::string_view root_name(Root root);

// Value types, with the numbers Windows gives them.
namespace type {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kSz = 1;
inline constexpr std::uint32_t kExpandSz = 2;
inline constexpr std::uint32_t kBinary = 3;
inline constexpr std::uint32_t kDword = 4;
inline constexpr std::uint32_t kMultiSz = 7;
inline constexpr std::uint32_t kQword = 11;
}  // namespace type

// A value's type and its data as Windows stores it (texts as UTF-16LE with
// their terminating NUL, a DWORD as four little-endian bytes).
struct Value {
  std::uint32_t type = type::kNone;
  std::vector<std::uint8_t> data;
};

class Key;

// RegOpenKeyExW with KEY_READ: `path` is relative to the root ("" opens the
// root itself). A missing key fails with the system's "not found" error.
OsResult<Key> open_key(Root root, std::string_view path);

// RegCreateKeyExW (REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS): opens the key,
// creating it and every missing key above it.
OsResult<Key> create_key(Root root, std::string_view path);

// An open key; closed when the object goes away (RegCloseKey).
class Key {
 public:
  Key(Key&& other) noexcept;
  Key& operator=(Key&& other) noexcept;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key();

  // Opens a subkey relative to this key, for reading.
  OsResult<Key> open_subkey(std::string_view path) const;

  // RegEnumKeyExW: the name of the subkey at `index`, or nothing when there
  // are no more items. Other failures are errors.
  OsResult<std::optional<std::string>> enum_subkey(std::uint32_t index) const;

  // RegQueryValueExW: the value's type and whole data. The empty name reads the
  // key's default value.
  OsResult<Value> query_value(std::string_view name) const;

  // RegSetValueExW with REG_SZ: `text` (UTF-8) stored as UTF-16LE with its NUL.
  OsResult<void> set_string_value(std::string_view name, std::string_view text) const;

  struct Impl;

 private:
  friend OsResult<Key> open_key(Root, std::string_view);
  friend OsResult<Key> create_key(Root, std::string_view);
  explicit Key(Impl* impl) : impl_(impl) {}
  Impl* impl_ = nullptr;
};

// ---- OS-neutral helpers over the calls above ----

// Every subkey name in index order; indexes that fail are passed over.
std::vector<std::string> subkey_names(const Key& key);

// A value read as text: REG_SZ, REG_EXPAND_SZ (left unexpanded) or REG_MULTI_SZ
// (its strings joined with line feeds); ill-formed UTF-16 becomes U+FFFD and
// trailing NULs are removed. Nothing for a missing value, another type or any
// other failure.
std::optional<std::string> read_text_value(const Key& key, std::string_view name);

// The text of REG_SZ / REG_EXPAND_SZ / REG_MULTI_SZ data as read_text_value decodes it.
std::string decode_text_data(std::uint32_t type, const std::vector<std::uint8_t>& data);

}  // namespace brelvix::platform::registry
