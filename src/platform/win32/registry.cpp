// The registry through Win32. The 64-bit program sees the registry's native
// view; the 32-bit programs' keys are reached by their WOW6432Node paths.

#include "platform/registry.h"

#include <utility>

#include "platform/win32/common.h"

namespace brelvix::platform::registry {

namespace {

// Maps the Root enumeration to the predefined handles; nullptr only for a value outside the three
// cases.
HKEY root_handle(Root root) {
  switch (root) {
    case Root::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case Root::ClassesRoot:
      return HKEY_CLASSES_ROOT;
    case Root::CurrentUser:
      return HKEY_CURRENT_USER;
  }
  return nullptr;
}

// The longest key name Windows allows, and its NUL.
constexpr DWORD kMaxKeyNameLength = 255 + 1;

}  // namespace

// Owns one open HKEY and closes it when destroyed; Key holds it by pointer and deletes it, so each
// handle is closed once.
struct Key::Impl {
  HKEY handle = nullptr;
  ~Impl() {
    if (handle != nullptr) RegCloseKey(handle);
  }
};

std::string_view root_name(Root root) {
  switch (root) {
    case Root::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case Root::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case Root::CurrentUser:
      return "HKEY_CURRENT_USER";
  }
  return "";
}

namespace {

OsResult<Key::Impl*> open_below(HKEY parent, std::string_view path) {
  std::wstring wide = win32::to_wide(path);
  HKEY handle = nullptr;
  // Opened with KEY_READ only; of the functions here, create_key alone asks for the access that
  // writes need.
  LSTATUS status = RegOpenKeyExW(parent, wide.c_str(), 0, KEY_READ, &handle);
  if (status != ERROR_SUCCESS) return std::unexpected(OsError{static_cast<int>(status)});
  // The Impl is allocated only after the open succeeds, and the caller's Key takes ownership of
  // it.
  auto* impl = new Key::Impl;
  impl->handle = handle;
  return impl;
}

}  // namespace

OsResult<Key> open_key(Root root, std::string_view path) {
  OsResult<Key::Impl*> impl = open_below(root_handle(root), path);
  if (!impl) return std::unexpected(impl.error());
  return Key(*impl);
}

OsResult<Key> create_key(Root root, std::string_view path) {
  std::wstring wide = win32::to_wide(path);
  HKEY handle = nullptr;
  // Opens the key if it exists, else creates it; REG_OPTION_NON_VOLATILE keeps a new key across
  // restarts.
  LSTATUS status =
      RegCreateKeyExW(root_handle(root), wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return std::unexpected(OsError{static_cast<int>(status)});
  auto* impl = new Key::Impl;
  impl->handle = handle;
  return Key(impl);
}

// The moved-from Key has a null impl_, so its destructor frees nothing and its methods answer
// ERROR_INVALID_HANDLE.
Key::Key(Key&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}

Key& Key::operator=(Key&& other) noexcept {
  // Without this check, self-assignment would delete the handle it then keeps.
  if (this != &other) {
    delete impl_;
    impl_ = std::exchange(other.impl_, nullptr);
  }
  return *this;
}

Key::~Key() { delete impl_; }

OsResult<Key> Key::open_subkey(std::string_view path) const {
  if (impl_ == nullptr) return std::unexpected(OsError{ERROR_INVALID_HANDLE});
  OsResult<Impl*> impl = open_below(impl_->handle, path);
  if (!impl) return std::unexpected(impl.error());
  return Key(*impl);
}

// Callers count index up from 0 until the empty optional, which marks the end apart from an error.
OsResult<std::optional<std::string>> Key::enum_subkey(std::uint32_t index) const {
  if (impl_ == nullptr) return std::unexpected(OsError{ERROR_INVALID_HANDLE});
  wchar_t name[kMaxKeyNameLength];
  // length goes in as the buffer size in characters and comes back as the name's length without
  // its NUL.
  DWORD length = kMaxKeyNameLength;
  LSTATUS status =
      RegEnumKeyExW(impl_->handle, index, name, &length, nullptr, nullptr, nullptr, nullptr);
  if (status == ERROR_NO_MORE_ITEMS) return std::optional<std::string>();
  if (status != ERROR_SUCCESS) return std::unexpected(OsError{static_cast<int>(status)});
  std::wstring_view wide(name, length);
  // A name that is not valid UTF-16 could not be opened again from its text.
  if (!win32::is_well_formed(wide)) return std::unexpected(OsError{ERROR_NO_UNICODE_TRANSLATION});
  return std::optional<std::string>(win32::from_wide(wide));
}

OsResult<Value> Key::query_value(std::string_view name) const {
  if (impl_ == nullptr) return std::unexpected(OsError{ERROR_INVALID_HANDLE});
  std::wstring wide = win32::to_wide(name);
  Value value;
  DWORD type = REG_NONE;
  DWORD size = 0;
  // The first call passes no buffer and only learns the size in bytes.
  LSTATUS status = RegQueryValueExW(impl_->handle, wide.c_str(), nullptr, &type, nullptr, &size);
  // The value may grow between the two calls; the buffer follows it.
  while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
    value.data.resize(size);
    DWORD got = size;
    status = RegQueryValueExW(impl_->handle, wide.c_str(), nullptr, &type,
                              value.data.empty() ? nullptr : value.data.data(), &got);
    if (status == ERROR_SUCCESS) {
      value.data.resize(got);
      value.type = type;
      return value;
    }
    // Grows to the reported size when that is larger, else doubles plus two: 10 bytes becomes 22.
    if (status == ERROR_MORE_DATA) size = got > size ? got : size * 2 + 2;
  }
  // Any other status, such as a missing value, ends the loop and is returned as the error.
  return std::unexpected(OsError{static_cast<int>(status)});
}

OsResult<void> Key::set_string_value(std::string_view name, std::string_view text) const {
  if (impl_ == nullptr) return std::unexpected(OsError{ERROR_INVALID_HANDLE});
  std::wstring wide_name = win32::to_wide(name);
  std::wstring data = win32::to_wide(text);
  // The stored text carries its terminating NUL.
  DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  LSTATUS status = RegSetValueExW(impl_->handle, wide_name.c_str(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  if (status != ERROR_SUCCESS) return std::unexpected(OsError{static_cast<int>(status)});
  return {};
}

}  // namespace brelvix::platform::registry
