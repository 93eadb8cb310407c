// The registry on this machine: one file in the text format of Windows
// registry exports ("Windows Registry Editor Version 5.00"), named by
// BRELVIX_REGISTRY. Key and value names compare without regard to letter case
// and subkeys list in sorted order, as on Windows. Every open reads the file
// afresh (parsed copies are shared while the file is unchanged); every write
// rewrites it atomically under an exclusive lock.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "platform/paths.h"
#include "platform/registry.h"
#include "support/text.h"

namespace brelvix::platform::registry {

namespace {

// A parsed hive keeps every key's and value's text and data in one arena of
// its own: a file of many thousand keys parses without a heap allocation per
// name, and goes away in one piece.
using Arena = std::pmr::monotonic_buffer_resource;
using Allocator = std::pmr::polymorphic_allocator<>;
using Text = std::pmr::string;
using Bytes = std::span<const std::uint8_t>;

// The arenas' blocks. A released hive's blocks are kept for the next parse,
// up to a bound: its pages are then the process's own already, where blocks
// handed back to the system would have to be faulted in afresh, page by page.
class BlockPool final : public std::pmr::memory_resource {
 private:
  static constexpr size_t kMaxKept = size_t{64} << 20;

  struct Block {
    void* data;
    size_t bytes, alignment;
  };

  void* do_allocate(size_t bytes, size_t alignment) override {
    {
      std::lock_guard lock(mutex_);
      for (size_t i = 0; i < kept_.size(); ++i) {
        if (kept_[i].bytes == bytes && kept_[i].alignment == alignment) {
          void* data = kept_[i].data;
          kept_bytes_ -= bytes;
          kept_[i] = kept_.back();
          kept_.pop_back();
          return data;
        }
      }
    }
    return ::operator new(bytes, std::align_val_t(alignment));
  }

  void do_deallocate(void* data, size_t bytes, size_t alignment) override {
    {
      std::lock_guard lock(mutex_);
      if (kept_bytes_ + bytes <= kMaxKept) {
        kept_.push_back(Block{data, bytes, alignment});
        kept_bytes_ += bytes;
        return;
      }
    }
    ::operator delete(data, std::align_val_t(alignment));
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::mutex mutex_;
  std::vector<Block> kept_;
  size_t kept_bytes_ = 0;
};

std::pmr::memory_resource* block_pool() {
  static BlockPool* pool = new BlockPool;  // outlives every hive, even at exit
  return pool;
}

// Orders the arena's texts and the callers' texts alike.
struct ByText {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a < b; }
};

struct StoredValue {
  StoredValue(std::string_view written, std::uint32_t value_type, Bytes bytes, Allocator arena)
      : name(written, arena), type(value_type), data(bytes.begin(), bytes.end(), arena) {}
  Text name;  // as written
  std::uint32_t type;
  std::pmr::vector<std::uint8_t> data;
};

struct StoredKey {
  StoredKey(std::string_view written, Allocator arena) : path(written, arena), values(arena) {}
  Text path;  // full path as written, root name first
  std::pmr::vector<StoredValue> values;
  bool explicit_section = false;
};

// One key's subkey names.
struct Listing {
  std::unique_ptr<char[]> text;         // the names one after another; stays put when moved
  std::vector<std::string_view> names;  // views into `text`
};

// The subkey listings worked out so far, by the key's upper-cased path; a
// listing, once there, never changes (the hive is read-only when shared).
struct ListingCache {
  std::mutex mutex;
  std::map<std::string, Listing, std::less<>> by_key;
};

struct Hive {
  using Keys = std::pmr::map<Text, StoredKey, ByText>;

  // `size_hint`: about the bytes of the file it is parsed from.
  explicit Hive(size_t size_hint = 0)
      : arena(std::make_unique<Arena>(std::max<size_t>(size_hint * 4, 4096), block_pool())),
        keys(*new (arena->allocate(sizeof(Keys), alignof(Keys))) Keys(arena.get())) {}
  Hive(Hive&& other) noexcept
      : arena(std::move(other.arena)),
        keys(other.keys),
        utf16(other.utf16),
        listings(std::move(other.listings)) {}
  Hive& operator=(Hive&&) = delete;  // the keys stay with their own arena

  std::unique_ptr<Arena> arena;
  // By upper-cased full path. The keys lie in the arena and own nothing
  // outside it, so they go with it in one piece instead of node by node:
  // they are never destroyed on their own.
  Keys& keys;
  bool utf16 = false;  // written back as it was found
  std::unique_ptr<ListingCache> listings = std::make_unique<ListingCache>();
};

// What parsing and writing work in, reused from line to line so that the
// texts of one key or value are not allocated afresh each time.
struct Scratch {
  std::string up, path, name, text;
  Value value;
};

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr size_t kMaxNameLength = 255;

Path registry_file() {
  if (const char* file = std::getenv("BRELVIX_REGISTRY"); file != nullptr && *file != '\0') {
    return Path(file);
  }
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && *data != '\0') return Path(data) / "brelvix" / "registry.reg";
  const char* home = std::getenv("HOME");
  return Path(home != nullptr ? home : "/") / ".local/share/brelvix/registry.reg";
}

// ---- parsing ----

// `data` is replaced.
void utf16_with_nul(std::string_view text, std::vector<std::uint8_t>& data) {
  if (text::is_ascii(text)) {  // each character one unit, high byte zero
    data.assign(2 * text.size() + 2, 0);
    for (size_t i = 0; i < text.size(); ++i) data[2 * i] = static_cast<std::uint8_t>(text[i]);
    return;
  }
  std::string bytes = text::utf8_to_utf16le(text);
  data.assign(bytes.begin(), bytes.end());
  data.push_back(0);
  data.push_back(0);
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the closing
// quote. The escapes are those `reg export` writes: \n and \r stand for line
// breaks; any other escaped character stands for itself (\\, \").
bool parse_quoted(std::string_view line, size_t& pos, std::string& out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  // The run up to the first quote or escape goes in whole.
  size_t run = pos;
  while (run < line.size() && line[run] != '"' && line[run] != '\\') ++run;
  out.append(line.substr(pos, run - pos));
  pos = run;
  while (pos < line.size()) {
    char c = line[pos++];
    if (c == '"') return true;
    if (c == '\\' && pos < line.size()) {
      char escaped = line[pos++];
      out.push_back(escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped);
    } else {
      out.push_back(c);
    }
  }
  return false;
}

bool parse_hex_bytes(std::string_view text, std::vector<std::uint8_t>& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == ',')) ++pos;
    if (pos >= text.size()) break;
    size_t start = pos;
    while (pos < text.size() && std::isxdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos == start || pos - start > 2) return false;
    out.push_back(static_cast<std::uint8_t>(
        std::strtoul(std::string(text.substr(start, pos - start)).c_str(), nullptr, 16)));
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos < text.size() && text[pos] != ',') return false;
  }
  return true;
}

std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::optional<Root> parse_root(std::string_view name) {
  if (text::equal_ignoring_case(name, "HKEY_LOCAL_MACHINE") ||
      text::equal_ignoring_case(name, "HKLM"))
    return Root::LocalMachine;
  if (text::equal_ignoring_case(name, "HKEY_CLASSES_ROOT") ||
      text::equal_ignoring_case(name, "HKCR"))
    return Root::ClassesRoot;
  if (text::equal_ignoring_case(name, "HKEY_CURRENT_USER") ||
      text::equal_ignoring_case(name, "HKCU"))
    return Root::CurrentUser;
  return std::nullopt;
}

// "HKLM\Software" -> "HKEY_LOCAL_MACHINE\Software" into `path`; false when the
// root is unknown.
bool canonical_section(std::string_view section, std::string& path) {
  size_t cut = section.find('\\');
  std::string_view root_text = section.substr(0, cut);
  std::optional<Root> root = parse_root(root_text);
  if (!root) return false;
  path.assign(root_name(*root));
  if (cut != std::string_view::npos) {
    std::string_view rest = section.substr(cut + 1);
    while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
    if (!rest.empty()) {
      path.push_back('\\');
      path.append(rest);
    }
  }
  return true;
}

void erase_tree(Hive& hive, std::string_view upper_path) {
  if (auto it = hive.keys.find(upper_path); it != hive.keys.end()) hive.keys.erase(it);
  std::string prefix = std::string(upper_path) + "\\";
  auto it = hive.keys.lower_bound(prefix);
  while (it != hive.keys.end() && it->first.starts_with(prefix)) it = hive.keys.erase(it);
}

void set_value(StoredKey& key, std::string_view name, std::uint32_t value_type, Bytes bytes) {
  for (StoredValue& existing : key.values) {
    if (text::equal_ignoring_case(existing.name, name)) {
      existing.type = value_type;
      existing.data.assign(bytes.begin(), bytes.end());
      return;
    }
  }
  key.values.emplace_back(name, value_type, bytes, key.values.get_allocator());
}

void parse_value_line(std::string_view line, StoredKey& key, Scratch& scratch) {
  size_t pos = 0;
  std::string& name = scratch.name;
  name.clear();
  if (line[0] == '@') {
    pos = 1;
  } else if (!parse_quoted(line, pos, name)) {
    return;
  }
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size() || line[pos] != '=') return;
  std::string_view data = trim_ascii(line.substr(pos + 1));

  if (data == "-") {
    std::erase_if(key.values,
                  [&](const StoredValue& v) { return text::equal_ignoring_case(v.name, name); });
    return;
  }
  Value& value = scratch.value;
  value.data.clear();
  if (data.starts_with('"')) {
    size_t p = 0;
    std::string& text = scratch.text;
    text.clear();
    if (!parse_quoted(data, p, text)) return;
    value.type = type::kSz;
    utf16_with_nul(text, value.data);
  } else if (data.starts_with("dword:")) {
    std::string digits(trim_ascii(data.substr(6)));
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return;
    }
    auto number = static_cast<std::uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
    value.type = type::kDword;
    for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
  } else if (data.starts_with("hex")) {
    size_t colon = data.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view kind = data.substr(3, colon - 3);
    value.type = type::kBinary;
    if (!kind.empty()) {
      if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')') return;
      std::string number(kind.substr(1, kind.size() - 2));
      if (number.empty() ||
          number.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return;
      }
      value.type = static_cast<std::uint32_t>(std::strtoul(number.c_str(), nullptr, 16));
    }
    if (!parse_hex_bytes(data.substr(colon + 1), value.data)) return;
  } else {
    return;
  }
  set_value(key, name, value.type, value.data);
}

// The name a key is stored under: every name along `full_path` that already
// exists, as a key or as part of a deeper key's path, keeps the letter case it
// was first stored with.
std::string stored_path(const Hive& hive, std::string_view full_path) {
  std::string out;
  std::string upper_prefix;
  size_t start = 0;
  for (size_t depth = 0; start <= full_path.size(); ++depth) {
    size_t end = full_path.find('\\', start);
    if (end == std::string_view::npos) end = full_path.size();
    std::string_view name = full_path.substr(start, end - start);
    if (depth != 0) {
      upper_prefix.push_back('\\');
      out.push_back('\\');
    }
    upper_prefix += text::to_upper(name);
    const StoredKey* found = nullptr;
    if (auto it = hive.keys.find(upper_prefix); it != hive.keys.end()) {
      found = &it->second;
    } else if (auto below = hive.keys.lower_bound(upper_prefix + "\\");
               below != hive.keys.end() && below->first.starts_with(upper_prefix + "\\")) {
      found = &below->second;
    }
    if (found != nullptr) {
      // The same name in the stored path: skip `depth` separators.
      std::string_view stored = found->path;
      for (size_t i = 0; i < depth; ++i) stored.remove_prefix(stored.find('\\') + 1);
      name = stored.substr(0, stored.find('\\'));
    }
    out.append(name);
    start = end + 1;
  }
  return out;
}

// stored_path for a key that is not in the hive yet, into `out`; `up` is
// its upper-cased path. When its parent is a root or a key of the hive, the
// parent's stored path and a look below the key itself (when a key may lie
// below it at all) give the answer without walking every name of the path.
void stored_path_of_new_key(const Hive& hive, std::string_view full_path, std::string& up,
                            bool may_have_deeper, std::string& out) {
  size_t cut = full_path.rfind('\\');
  size_t up_cut = up.rfind('\\');  // upper-casing keeps every backslash
  if (cut == std::string_view::npos || up_cut == std::string_view::npos) {
    out = stored_path(hive, full_path);
    return;
  }
  std::string_view parent_up = std::string_view(up).substr(0, up_cut);
  if (parent_up.find('\\') == std::string_view::npos) {
    out.assign(full_path.substr(0, cut));  // a root, always named the one way
  } else if (auto parent = hive.keys.find(parent_up); parent != hive.keys.end()) {
    out.assign(parent->second.path);
  } else {
    out = stored_path(hive, full_path);
    return;
  }
  out.push_back('\\');
  // A deeper key may already spell the last name (`up` lends its buffer and
  // gets its text back).
  auto deeper = hive.keys.end();
  if (may_have_deeper) {
    up.push_back('\\');
    deeper = hive.keys.lower_bound(up);
    if (deeper != hive.keys.end() && !deeper->first.starts_with(up)) deeper = hive.keys.end();
    up.pop_back();
  }
  if (deeper != hive.keys.end()) {
    std::string_view stored = deeper->second.path;
    for (size_t depth = std::count(up.begin(), up.end(), '\\'); depth > 0; --depth) {
      stored.remove_prefix(stored.find('\\') + 1);
    }
    out.append(stored.substr(0, stored.find('\\')));
  } else {
    out.append(full_path.substr(cut + 1));
  }
}

StoredKey& ensure_key(Hive& hive, std::string_view full_path, bool explicit_section,
                      Scratch& scratch) {
  std::string& up = scratch.up;
  text::to_upper_into(full_path, up);
  // Exports list their keys in order, so a new key mostly sorts after every
  // key there: then no key lies below it, and the end is its place.
  bool after_all = hive.keys.empty() || std::string_view(hive.keys.rbegin()->first) < up;
  auto it = after_all ? hive.keys.end() : hive.keys.lower_bound(up);
  if (it == hive.keys.end() || std::string_view(it->first) != up) {
    // Keys that begin with `up` follow it at once in the order: when the next
    // key does not, none lies below the new one.
    bool may_have_deeper = it != hive.keys.end() && it->first.starts_with(up);
    stored_path_of_new_key(hive, full_path, up, may_have_deeper, scratch.path);
    it = hive.keys.emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(up),
                                std::forward_as_tuple(scratch.path, hive.keys.get_allocator()));
  }
  if (explicit_section) it->second.explicit_section = true;
  return it->second;
}

Hive parse(std::string_view raw) {
  Hive hive(raw.size());
  Scratch scratch;
  std::string decoded;
  std::string_view text;
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF &&
      static_cast<unsigned char>(raw[1]) == 0xFE) {
    decoded = text::utf16le_to_utf8(raw.substr(2));
    hive.utf16 = true;
    text = decoded;
  } else {
    if (raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);
    text = raw;
    if (!text::is_ascii(raw) && !text::is_valid_utf8(raw)) {
      decoded = text::sanitize_utf8(raw);
      text = decoded;
    }
  }

  StoredKey* current = nullptr;
  auto take_line = [&](std::string_view line) {
    if (line.empty() || line[0] == ';' || line == kHeader || line == "REGEDIT4") return;
    if (line[0] == '[') {
      current = nullptr;
      if (line.back() != ']') return;
      std::string_view section = line.substr(1, line.size() - 2);
      bool remove = section.starts_with('-');
      if (remove) section.remove_prefix(1);
      std::string& full = scratch.text;
      if (!canonical_section(section, full)) return;
      if (remove) {
        erase_tree(hive, text::to_upper(full));
      } else {
        current = &ensure_key(hive, full, true, scratch);
      }
      return;
    }
    if (current != nullptr) parse_value_line(line, *current, scratch);
  };

  // Logical lines: a trailing backslash continues a line (long hex values).
  std::string pending;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim_ascii(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\\' && !line.starts_with('[')) {
      pending.append(line.substr(0, line.size() - 1));
    } else if (pending.empty()) {
      take_line(line);
    } else {
      pending.append(line);
      take_line(pending);
      pending.clear();
    }
    start = end + 1;
  }
  if (!pending.empty()) take_line(pending);
  return hive;
}

// ---- writing ----

std::string escape_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      if (c == '\\' || c == '"') out.push_back('\\');
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string hex_list(Bytes data) {
  std::string out;
  for (size_t i = 0; i < data.size(); ++i) {
    if (i != 0) out.push_back(',');
    out += fmt::format("{:02x}", data[i]);
  }
  return out;
}

// A REG_SZ that round-trips as a quoted text: even length, one final NUL, no
// other NUL and valid UTF-16.
std::optional<std::string> plain_sz(Bytes d) {
  if (d.size() < 2 || d.size() % 2 != 0 || d[d.size() - 1] != 0 || d[d.size() - 2] != 0) {
    return std::nullopt;
  }
  std::string_view bytes(reinterpret_cast<const char*>(d.data()), d.size() - 2);
  std::string text = text::utf16le_to_utf8(bytes);
  if (text.find('\0') != std::string::npos || text::utf8_to_utf16le(text) != bytes) {
    return std::nullopt;
  }
  return text;
}

std::string serialize(const Hive& hive) {
  std::string out(kHeader);
  out += "\n\n";
  for (const auto& [upper_path, key] : hive.keys) {
    out += "[" + key.path + "]\n";
    for (const StoredValue& v : key.values) {
      out += v.name.empty() ? std::string("@") : escape_quoted(v.name);
      out.push_back('=');
      if (v.type == type::kSz && plain_sz(v.data)) {
        out += escape_quoted(*plain_sz(v.data));
      } else if (v.type == type::kDword && v.data.size() == 4) {
        std::uint32_t n = 0;
        for (int i = 3; i >= 0; --i) n = (n << 8) | v.data[static_cast<size_t>(i)];
        out += fmt::format("dword:{:08x}", n);
      } else if (v.type == type::kBinary) {
        out += "hex:" + hex_list(v.data);
      } else {
        out += fmt::format("hex({:x}):", v.type) + hex_list(v.data);
      }
      out.push_back('\n');
    }
    out.push_back('\n');
  }
  if (!hive.utf16) return out;
  std::string crlf;
  for (char c : out) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  return "\xFF\xFE" + text::utf8_to_utf16le(crlf);
}

// ---- file access ----

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  long mtime_sec = 0, mtime_nsec = 0;
  bool operator==(const FileIdentity&) const = default;
};

std::mutex g_cache_mutex;
Path g_cache_path;
FileIdentity g_cache_identity;
std::shared_ptr<const Hive> g_cache_hive;

OsResult<std::string> read_all(int fd, size_t size_hint = 0) {
  std::string data;
  data.reserve(size_hint);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return data;
    } else if (errno != EINTR) {
      return std::unexpected(last_os_error());
    }
  }
}

// The hive as the file holds it now; a missing file is an empty registry.
OsResult<std::shared_ptr<const Hive>> load(const Path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::make_shared<const Hive>();
    return std::unexpected(last_os_error());
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    OsError error = last_os_error();
    ::close(fd);
    return std::unexpected(error);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return std::unexpected(OsError{EISDIR});
  }
  FileIdentity identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                        info.st_mtim.tv_nsec};
  std::shared_ptr<const Hive> stale;
  {
    std::lock_guard lock(g_cache_mutex);
    if (g_cache_hive && g_cache_path == file && g_cache_identity == identity) {
      ::close(fd);
      return g_cache_hive;
    }
    stale = std::move(g_cache_hive);
  }
  // Let go of the stale copy first: unless a key still holds it, its blocks
  // then serve this parse.
  stale.reset();
  OsResult<std::string> raw = read_all(fd, static_cast<size_t>(info.st_size));
  ::close(fd);
  if (!raw) return std::unexpected(raw.error());
  auto hive = std::make_shared<const Hive>(parse(*raw));
  std::lock_guard lock(g_cache_mutex);
  g_cache_path = file;
  g_cache_identity = identity;
  g_cache_hive = hive;
  return hive;
}

// A private parse for a writer (the cached copy is shared with readers).
OsResult<Hive> load_fresh(const Path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Hive();
    return std::unexpected(last_os_error());
  }
  OsResult<std::string> raw = read_all(fd);
  ::close(fd);
  if (!raw) return std::unexpected(raw.error());
  return parse(*raw);
}

// Holds the registry's write lock (a lock file beside it) while alive.
class WriteLock {
 public:
  static OsResult<WriteLock> acquire(const Path& file) {
    std::error_code ignored;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
    Path lock_path = file;
    lock_path += ".lock";
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_os_error());
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        OsError error = last_os_error();
        ::close(fd);
        return std::unexpected(error);
      }
    }
    return WriteLock(fd);
  }
  WriteLock(WriteLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  ~WriteLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  explicit WriteLock(int fd) : fd_(fd) {}
  int fd_;
};

OsResult<void> save(const Path& file, const Hive& hive) {
  std::string bytes = serialize(hive);
  Path temp = file;
  temp += fmt::format(".{}.tmp", ::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(last_os_error());
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      OsError error = last_os_error();
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(error);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), file.c_str()) != 0) {
    OsError error = last_os_error();
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  return {};
}

// Keys that refuse writes, as an access-control list would on Windows:
// BRELVIX_REGISTRY_DENY holds full key paths separated by ';'.
bool write_denied(const std::string& upper_full_path) {
  const char* deny = std::getenv("BRELVIX_REGISTRY_DENY");
  if (deny == nullptr) return false;
  std::string_view list(deny);
  while (!list.empty()) {
    size_t cut = list.find(';');
    std::string_view item = list.substr(0, cut);
    list = cut == std::string_view::npos ? std::string_view() : list.substr(cut + 1);
    std::string full;
    if (!canonical_section(trim_ascii(item), full)) continue;
    std::string denied = text::to_upper(full);
    if (upper_full_path == denied || upper_full_path.starts_with(denied + "\\")) return true;
  }
  return false;
}

// Splits a relative key path into its names; empty names and overlong ones are refused.
OsResult<std::vector<std::string>> split_path(std::string_view path) {
  std::vector<std::string> names;
  if (path.empty()) return names;
  if (path.back() == '\\') path.remove_suffix(1);
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(start, end - start);
    if (name.empty() || name.size() > kMaxNameLength) return std::unexpected(OsError{EINVAL});
    names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

bool key_exists(const Hive& hive, const std::string& upper_path, bool is_root) {
  if (is_root) return true;
  if (hive.keys.contains(upper_path)) return true;
  auto it = hive.keys.lower_bound(upper_path + "\\");
  return it != hive.keys.end() && it->first.starts_with(upper_path + "\\");
}

}  // namespace

struct Key::Impl {
  Path file;
  std::string path;        // full path as given, root name first
  std::string upper_path;  // its comparison form
  bool is_root = false;
  std::shared_ptr<const Hive> hive;
  mutable std::atomic<const std::vector<std::string_view>*> children{nullptr};

  // Sorted by upper case, each name as written; worked out once per parsed
  // hive and key, since detection lists the same large keys again and again.
  const std::vector<std::string_view>& subkeys() const {
    if (const std::vector<std::string_view>* known = children.load(std::memory_order_acquire)) {
      return *known;
    }
    ListingCache& cache = *hive->listings;
    const std::vector<std::string_view>* listing = nullptr;
    {
      std::lock_guard lock(cache.mutex);
      if (auto it = cache.by_key.find(upper_path); it != cache.by_key.end()) {
        listing = &it->second.names;
      }
    }
    if (listing == nullptr) {
      Listing names = list_subkeys();
      std::lock_guard lock(cache.mutex);
      listing = &cache.by_key.try_emplace(upper_path, std::move(names)).first->second.names;
    }
    children.store(listing, std::memory_order_release);
    return *listing;
  }

  // The names lie together in one text, so that listing them again and again
  // reads one run of memory.
  Listing list_subkeys() const {
    std::string prefix = upper_path + "\\";
    const size_t depth = std::count(path.begin(), path.end(), '\\') + 1;
    // The keys below this one: the run from `prefix` up to the first path past
    // every path that begins with it (`prefix` with its backslash stepped on).
    std::string past = prefix;
    past.back() = static_cast<char>('\\' + 1);
    auto end = hive->keys.lower_bound(past);
    // Views into the hive, which outlives this listing: upper case, as written.
    std::vector<std::pair<std::string_view, std::string_view>> found;
    for (auto it = hive->keys.lower_bound(prefix); it != end; ++it) {
      std::string_view rest = std::string_view(it->first).substr(prefix.size());
      std::string_view up = rest.substr(0, rest.find('\\'));
      if (!found.empty() && found.back().first == up) continue;
      // The written form of that name: the same segment of the key's own path.
      std::string_view written = it->second.path;
      for (size_t i = 0; i < depth; ++i) written.remove_prefix(written.find('\\') + 1);
      found.emplace_back(up, written.substr(0, written.find('\\')));
    }
    // The hive's order is nearly that of the names already; a deeper key sorts
    // between two names where '\\' comes after a name's next character. Names
    // in strictly rising order (the common case) need neither sorting nor
    // merging.
    auto by_name = [](const auto& a, const auto& b) { return a.first < b.first; };
    bool rising = std::adjacent_find(found.begin(), found.end(), [&](const auto& a, const auto& b) {
                    return !by_name(a, b);
                  }) == found.end();
    if (!rising) {
      std::stable_sort(found.begin(), found.end());
      found.erase(std::unique(found.begin(), found.end(),
                              [](const auto& a, const auto& b) { return a.first == b.first; }),
                  found.end());
    }
    Listing listing;
    size_t size = 0;
    for (const auto& [up, written] : found) size += written.size();
    listing.text = std::make_unique_for_overwrite<char[]>(size);
    listing.names.reserve(found.size());
    char* at = listing.text.get();
    for (const auto& [up, written] : found) {
      std::copy(written.begin(), written.end(), at);
      listing.names.emplace_back(at, written.size());
      at += written.size();
    }
    return listing;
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

OsResult<Key::Impl*> open_impl(const Path& file, std::string_view base_path, std::string_view path,
                               bool base_is_root) {
  OsResult<std::vector<std::string>> names = split_path(path);
  if (!names) return std::unexpected(names.error());
  std::string full(base_path);
  for (const std::string& name : *names) full += "\\" + name;
  std::string up = text::to_upper(full);
  bool is_root = base_is_root && names->empty();
  OsResult<std::shared_ptr<const Hive>> hive = load(file);
  if (!hive) return std::unexpected(hive.error());
  if (!key_exists(**hive, up, is_root)) return std::unexpected(OsError{ENOENT});
  auto* impl = new Key::Impl;
  impl->file = file;
  impl->path = std::move(full);
  impl->upper_path = std::move(up);
  impl->is_root = is_root;
  impl->hive = std::move(*hive);
  return impl;
}

}  // namespace

OsResult<Key> open_key(Root root, std::string_view path) {
  OsResult<Key::Impl*> impl = open_impl(registry_file(), root_name(root), path, true);
  if (!impl) return std::unexpected(impl.error());
  return Key(*impl);
}

OsResult<Key> create_key(Root root, std::string_view path) {
  OsResult<std::vector<std::string>> names = split_path(path);
  if (!names) return std::unexpected(names.error());
  std::string full(root_name(root));
  std::vector<std::string> chain;  // every key from the first name down
  for (const std::string& name : *names) {
    full += "\\" + name;
    chain.push_back(full);
  }
  if (!chain.empty() && write_denied(text::to_upper(full))) return std::unexpected(OsError{EACCES});

  Path file = registry_file();
  OsResult<WriteLock> lock = WriteLock::acquire(file);
  if (!lock) return std::unexpected(lock.error());
  OsResult<Hive> fresh = load_fresh(file);
  if (!fresh) return std::unexpected(fresh.error());
  Hive hive = std::move(*fresh);
  bool changed = false;
  Scratch scratch;
  for (const std::string& key : chain) {
    if (!hive.keys.contains(text::to_upper(key))) {
      ensure_key(hive, key, true, scratch);
      changed = true;
    }
  }
  if (changed) {
    if (OsResult<void> saved = save(file, hive); !saved) return std::unexpected(saved.error());
  }
  auto* impl = new Key::Impl;
  impl->file = file;
  impl->path = full;
  impl->upper_path = text::to_upper(full);
  impl->is_root = chain.empty();
  impl->hive = std::make_shared<const Hive>(std::move(hive));
  return Key(impl);
}

Key::Key(Key&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}

Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    delete impl_;
    impl_ = std::exchange(other.impl_, nullptr);
  }
  return *this;
}

Key::~Key() { delete impl_; }

OsResult<Key> Key::open_subkey(std::string_view path) const {
  if (impl_ == nullptr) return std::unexpected(OsError{EBADF});
  OsResult<Impl*> impl = open_impl(impl_->file, impl_->path, path, impl_->is_root);
  if (!impl) return std::unexpected(impl.error());
  return Key(*impl);
}

OsResult<std::optional<std::string>> Key::enum_subkey(std::uint32_t index) const {
  if (impl_ == nullptr) return std::unexpected(OsError{EBADF});
  const std::vector<std::string_view>& children = impl_->subkeys();
  if (index >= children.size()) return std::optional<std::string>();
  return std::optional<std::string>(children[index]);
}

OsResult<Value> Key::query_value(std::string_view name) const {
  if (impl_ == nullptr) return std::unexpected(OsError{EBADF});
  auto it = impl_->hive->keys.find(impl_->upper_path);
  if (it == impl_->hive->keys.end()) return std::unexpected(OsError{ENOENT});
  for (const StoredValue& v : it->second.values) {
    if (text::equal_ignoring_case(v.name, name))
      return Value{v.type, {v.data.begin(), v.data.end()}};
  }
  return std::unexpected(OsError{ENOENT});
}

OsResult<void> Key::set_string_value(std::string_view name, std::string_view text) const {
  if (impl_ == nullptr) return std::unexpected(OsError{EBADF});
  if (write_denied(impl_->upper_path)) return std::unexpected(OsError{EACCES});
  OsResult<WriteLock> lock = WriteLock::acquire(impl_->file);
  if (!lock) return std::unexpected(lock.error());
  OsResult<Hive> fresh = load_fresh(impl_->file);
  if (!fresh) return std::unexpected(fresh.error());
  Hive hive = std::move(*fresh);
  Scratch scratch;
  StoredKey& key = ensure_key(hive, impl_->path, true, scratch);
  utf16_with_nul(text, scratch.value.data);
  set_value(key, name, type::kSz, scratch.value.data);
  if (OsResult<void> saved = save(impl_->file, hive); !saved) return std::unexpected(saved.error());
  impl_->hive = std::make_shared<const Hive>(std::move(hive));
  impl_->children.store(nullptr, std::memory_order_release);  // it listed the old hive
  return {};
}

}  // namespace brelvix::platform::registry
