// The posix backend's registry file (the .reg export format, UTF-8 or
// UTF-16LE): any file reads without a fault; a write keeps every key it read,
// and what it writes reads back the same (writing again gives the same bytes).

#include <cstdint>
#include <cstdlib>
#include <map>

#include <utf8proc.h>

#include "fuzz_support.h"
#include "platform/registry.h"
#include "support/text.h"

namespace registry = brelvix::platform::registry;

namespace {

using Snapshot = std::map<std::string, std::string>;  // key path -> its default value

std::string describe(const registry::Key& key) {
  auto value = key.query_value("");
  if (!value) return "(none)";
  std::string out = std::to_string(value->type) + ":";
  for (std::uint8_t b : value->data)
    out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
  out += "|" + registry::read_text_value(key, "").value_or("(no text)");
  return out;
}

// Key names compare without regard to case. A key created below a parent that
// the file names only as part of longer paths gives that parent the new
// spelling (Windows keeps the old one); the comparison lets that pass.
std::string folded(std::string_view text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t pos = 0, size = static_cast<utf8proc_ssize_t>(text.size());
  while (pos < size) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(bytes + pos, size - pos, &cp);
    if (n <= 0) {
      out.push_back(text[static_cast<std::size_t>(pos++)]);
      continue;
    }
    utf8proc_uint8_t buffer[4];
    utf8proc_ssize_t m = utf8proc_encode_char(utf8proc_toupper(cp), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(m));
    pos += n;
  }
  return out;
}

void walk(const registry::Key& key, const std::string& path, Snapshot& out) {
  out[folded(path)] = describe(key);
  for (const std::string& name : registry::subkey_names(key)) {
    // An empty name would open the key itself again.
    if (name.empty()) continue;
    auto sub = key.open_subkey(name);
    if (sub) walk(*sub, path + "\\" + name, out);
  }
}

Snapshot snapshot() {
  Snapshot out;
  for (auto root :
       {registry::Root::LocalMachine, registry::Root::ClassesRoot, registry::Root::CurrentUser}) {
    auto key = registry::open_key(root, "");
    if (!key) fuzz::finding("a root key does not open");
    walk(*key, std::string(registry::root_name(root)), out);
  }
  return out;
}

// The keys the probe write adds.
bool probe_key(const std::string& path) {
  const std::string& up = path;
  return up == "HKEY_CURRENT_USER\\SOFTWARE" || up == "HKEY_CURRENT_USER\\SOFTWARE\\BRELVIXFUZZ";
}

Snapshot without_probe(Snapshot s) {
  std::erase_if(s, [](const auto& item) { return probe_key(item.first); });
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two file names in turn, so that no read is served from the backend's
  // cache of the previous input.
  static int turn = 0;
  turn ^= 1;
  const fuzz::fs::path file = fuzz::scratch() / (turn ? "a.reg" : "b.reg");
  ::setenv("BRELVIX_REGISTRY", file.c_str(), 1);

  std::string_view bytes = fuzz::as_text(data, size);
  // A leading "U" asks for the rest as a UTF-16LE export, as reg export writes.
  std::string content(bytes);
  if (bytes.starts_with('U')) {
    content =
        "\xFF\xFE" + brelvix::text::utf8_to_utf16le(brelvix::text::sanitize_utf8(bytes.substr(1)));
  }
  fuzz::fs::remove(file);
  fuzz::write_file(file, content);

  Snapshot before = snapshot();

  auto key = registry::create_key(registry::Root::CurrentUser, "Software\\BrelvixFuzz");
  if (!key) fuzz::finding("the probe key cannot be created");
  if (!key->set_string_value("Probe", "written by the fuzzer")) {
    fuzz::finding("the probe value cannot be written");
  }
  std::string first = fuzz::read_file(file);

  Snapshot after = snapshot();
  if (without_probe(after) != without_probe(before)) {
    fuzz::finding("a write changed the keys or default values that were read");
  }
  auto probe = registry::open_key(registry::Root::CurrentUser, "Software\\BrelvixFuzz");
  if (!probe || registry::read_text_value(*probe, "Probe") != "written by the fuzzer") {
    fuzz::finding("the probe value does not read back");
  }
  bool utf16 = content.starts_with("\xFF\xFE");
  if (first.starts_with("\xFF\xFE") != utf16) fuzz::finding("a write changed the file's encoding");

  if (!probe->set_string_value("Probe", "written by the fuzzer")) {
    fuzz::finding("the probe value cannot be written again");
  }
  if (fuzz::read_file(file) != first) {
    fuzz::finding("what was written does not read back the same");
  }
  return 0;
}
