// The posix backend's registry file (the .reg export format, UTF-8 or
// UTF-16LE): any file reads without a fault; a write keeps every key it read,
// and what it writes reads back the same (writing again gives the same bytes).

#include <cstdint>
#include <cstdlib>
#include <map>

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

void walk(const registry::Key& key, const std::string& path, Snapshot& out) {
  out[path] = describe(key);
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

// The key at a full path ("HKEY_CURRENT_USER\\Software"), opened the way the
// program opens keys: names compare without regard to case.
std::optional<registry::Key> open_path(std::string_view path) {
  for (auto root :
       {registry::Root::LocalMachine, registry::Root::ClassesRoot, registry::Root::CurrentUser}) {
    std::string_view name = registry::root_name(root);
    if (!path.starts_with(name)) continue;
    std::string_view rest = path.substr(name.size());
    if (!rest.empty() && rest.front() != '\\') continue;
    if (!rest.empty()) rest.remove_prefix(1);
    auto key = registry::open_key(root, rest);
    if (key) return std::move(*key);
    return std::nullopt;
  }
  return std::nullopt;
}

constexpr std::string_view kProbeParent = "HKEY_CURRENT_USER\\Software";
constexpr std::string_view kProbe = "HKEY_CURRENT_USER\\Software\\BrelvixFuzz";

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
  std::size_t added = (open_path(kProbeParent) ? 0 : 1) + (open_path(kProbe) ? 0 : 1);

  auto key = registry::create_key(registry::Root::CurrentUser, "Software\\BrelvixFuzz");
  if (!key) fuzz::finding("the probe key cannot be created");
  if (!key->set_string_value("Probe", "written by the fuzzer")) {
    fuzz::finding("the probe value cannot be written");
  }
  std::string first = fuzz::read_file(file);

  // Every key read before is still there with its default value, and only
  // the probe's keys are new. A key that the file names only as part of
  // longer paths may take the probe's spelling (Software for SOFTWARE): the
  // keys are found as the program finds them, without regard to case.
  for (const auto& [path, value] : before) {
    auto again = open_path(path);
    if (!again || describe(*again) != value) {
      fuzz::finding("a write lost a key or changed its default value: " + path);
    }
  }
  if (snapshot().size() != before.size() + added) {
    fuzz::finding("a write added keys other than the probe's");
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
