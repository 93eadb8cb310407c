// The posix backend's registry file: exports read and written, and writers in
// two processes at once.

#include "platform/registry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "support/text.h"

namespace brelvix::platform::registry {
namespace {

using brelvix::testing::Sandbox;

// What `reg export` writes: UTF-16LE with a byte-order mark and CRLF line ends.
std::string as_reg_export(std::string_view utf8_lines) {
  // Each line feed gets a carriage return put before it, so "a\nb" becomes "a\r\nb". The whole
  // text is then converted to UTF-16LE after the byte-order mark.
  std::string crlf;
  for (char c : utf8_lines) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  return "\xFF\xFE" + text::utf8_to_utf16le(crlf);
}

// One section holds every value kind the reader decodes: plain text, expandable and multi-string
// text written as hex, a DWORD, and binary data continued onto a second line by a trailing
// backslash. The classes-root sections give three subkeys whose order depends on case and digits,
// and one of them exists only through a deeper path.
constexpr std::string_view kExport =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Adobe\\Illustrator\\29.0]\n"
    "\"InstallPath\"=\"C:\\\\Program Files\\\\Adobe\\\\Adobe Illustrator 2025\\\\\"\n"
    "\"Expand\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\n"
    "\"Multi\"=hex(7):61,00,00,00,62,00,63,00,00,00,00,00\n"
    "\"Count\"=dword:0000002a\n"
    "\"Blob\"=hex:de,ad,\\\n"
    "  be,ef\n"
    "@=\"default text\"\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\Adobe.Illustrator.29]\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\adobe.illustrator.3]\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\Adobe.Illustrator.100\\shell\\open\\command]\n"
    "@=\"\\\"C:\\\\AI\\\\Illustrator.exe\\\" \\\"%1\\\"\"\n";

// The key path and the value names are given in other letter cases than the file uses, so lookups
// must ignore case.
TEST(Registry, ReadsAUtf16ExportWithEveryValueKind) {
  Sandbox sandbox;
  testing::write_file(sandbox.registry_file(), as_reg_export(kExport));

  // Other letter case than the export's.
  auto key = open_key(Root::LocalMachine, "software\\ADOBE\\illustrator\\29.0");
  ASSERT_TRUE(key.has_value()) << key.error().message();

  EXPECT_EQ(read_text_value(*key, "installpath"),
            "C:\\Program Files\\Adobe\\Adobe Illustrator 2025\\");
  // The expandable text comes back as stored, with no environment variable substituted.
  EXPECT_EQ(read_text_value(*key, "Expand"), "%TEMP%");
  // The two strings are joined by one line feed, and the closing NULs are dropped.
  EXPECT_EQ(read_text_value(*key, "Multi"), "a\nbc");
  EXPECT_EQ(read_text_value(*key, ""), "default text");
  // read_text_value refuses a DWORD, yet query_value below still returns its four little-endian
  // bytes.
  EXPECT_EQ(read_text_value(*key, "Count"), std::nullopt) << "a DWORD is not text";

  auto count = key->query_value("COUNT");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(count->type, type::kDword);
  EXPECT_EQ(count->data, (std::vector<std::uint8_t>{0x2a, 0, 0, 0}));

  // The two hex lines, joined by the continuation backslash, make one four-byte value.
  auto blob = key->query_value("Blob");
  ASSERT_TRUE(blob.has_value());
  EXPECT_EQ(blob->type, type::kBinary);
  EXPECT_EQ(blob->data, (std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef}));

  auto sz = key->query_value("InstallPath");
  ASSERT_TRUE(sz.has_value());
  EXPECT_EQ(sz->type, type::kSz);
  // Text data is stored as UTF-16LE, so its length in bytes is even.
  EXPECT_EQ(sz->data.size() % 2, 0u);
  EXPECT_EQ(sz->data.back(), 0);  // stored with its terminating NUL

  auto missing = key->query_value("Nope");
  ASSERT_FALSE(missing.has_value());
  // A missing value fails with ENOENT, the code the posix backend reports for "not found".
  EXPECT_EQ(missing.error().code, ENOENT);
}

// The order compares characters and ignores case; it does not compare numbers. So the names ending
// "100", "29" and "3" come out in that order, and the lowercase name sorts last.
TEST(Registry, ListsSubkeysSortedWithoutRegardToCase) {
  Sandbox sandbox;
  testing::write_file(sandbox.registry_file(), as_reg_export(kExport));
  auto root = open_key(Root::ClassesRoot, "");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(subkey_names(*root),
            (std::vector<std::string>{"Adobe.Illustrator.100", "Adobe.Illustrator.29",
                                      "adobe.illustrator.3"}));
  // Index 3 is one past the last subkey. It succeeds with no name, and that is what ends the loop
  // in subkey_names.
  auto past_end = root->enum_subkey(3);
  ASSERT_TRUE(past_end.has_value());
  EXPECT_FALSE(past_end->has_value());

  // Keys that exist only as parents of a deeper section still open and list.
  auto shell = open_key(Root::ClassesRoot, "Adobe.Illustrator.100\\shell");
  ASSERT_TRUE(shell.has_value());
  EXPECT_EQ(subkey_names(*shell), std::vector<std::string>{"open"});
  // open_subkey takes a path of several parts relative to the key, matched without regard to case.
  auto command = shell->open_subkey("OPEN\\command");
  ASSERT_TRUE(command.has_value());
  // The escaped quotes and doubled backslashes of the export decode to a plain command line.
  EXPECT_EQ(read_text_value(*command, ""), "\"C:\\AI\\Illustrator.exe\" \"%1\"");
}

// Writing into a file that came as a UTF-16 export must keep the byte-order mark and every value
// the write did not touch.
TEST(Registry, WritingAUtf16ExportKeepsItsEncodingAndOtherValues) {
  Sandbox sandbox;
  testing::write_file(sandbox.registry_file(), as_reg_export(kExport));
  // create_key on a key that already exists opens it rather than failing.
  auto key = create_key(Root::LocalMachine, "SOFTWARE\\Adobe\\Illustrator\\29.0");
  ASSERT_TRUE(key.has_value());
  ASSERT_TRUE(key->set_string_value("New", "value").has_value());

  std::string raw = testing::read_file(sandbox.registry_file());
  ASSERT_TRUE(raw.starts_with("\xFF\xFE"));
  auto reread = open_key(Root::LocalMachine, "SOFTWARE\\Adobe\\Illustrator\\29.0");
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(read_text_value(*reread, "New"), "value");
  EXPECT_EQ(read_text_value(*reread, "Multi"), "a\nbc");
  EXPECT_EQ(reread->query_value("Blob")->data, (std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef}));
}

// A written key lands in the file as an export section with its values.
TEST(Registry, WrittenValuesLandInTheFileAsAnExport) {
  Sandbox sandbox;
  {
    auto key = create_key(Root::CurrentUser, "SOFTWARE\\Adobe\\CSXS.11");
    ASSERT_TRUE(key.has_value()) << key.error().message();
    ASSERT_TRUE(key->set_string_value("PlayerDebugMode", "1").has_value());
  }
  // The header is checked as single bytes, so a file the program creates itself is written as
  // UTF-8 text, not UTF-16.
  std::string file = testing::read_file(sandbox.registry_file());
  EXPECT_TRUE(file.starts_with("Windows Registry Editor Version 5.00\n"));
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\SOFTWARE\\Adobe\\CSXS.11]\n\"PlayerDebugMode\"=\"1\"\n"),
            std::string::npos)
      << file;
}

// The file's own checks of a key path. (Wine's registry takes an empty part
// and a part of 256 characters.)
TEST(Registry, RefusesMalformedPaths) {
  Sandbox sandbox;
  // A doubled backslash leaves an empty part, and a leading backslash leaves an empty first part;
  // create_key refuses both.
  for (std::string_view bad :
       {std::string_view("SOFTWARE\\\\Adobe"), std::string_view("\\SOFTWARE")}) {
    EXPECT_FALSE(create_key(Root::CurrentUser, bad).has_value()) << bad;
  }
  // A single part of 256 characters is too long for the file's own checks.
  EXPECT_FALSE(create_key(Root::CurrentUser, std::string(256, 'k')).has_value());
}

// Two processes that write at the same moment must not lose each other's values.
TEST(Registry, ConcurrentWritersFromTwoProcessesLoseNothing) {
  // Two forked children each write 60 values, named p<child>_<i>, into the same key at the same
  // time. The parent then expects all 120 to be present.
  Sandbox sandbox;
  constexpr int kValues = 60;
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      auto key = create_key(Root::CurrentUser, "SOFTWARE\\Race");
      // Children leave through _exit, which skips the test framework's exit handlers. Codes 2 and
      // 3 tell a failed create apart from a failed set.
      if (!key) ::_exit(2);
      for (int i = 0; i < kValues; ++i) {
        std::string name = "p" + std::to_string(child) + "_" + std::to_string(i);
        if (!key->set_string_value(name, std::to_string(i))) ::_exit(3);
      }
      ::_exit(0);
    }
    children[child] = pid;
  }
  for (pid_t pid : children) {
    int status = 0;
    // Both children must have exited normally with code 0 before the file is read.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  auto key = open_key(Root::CurrentUser, "SOFTWARE\\Race");
  ASSERT_TRUE(key.has_value());
  for (int child = 0; child < 2; ++child) {
    for (int i = 0; i < kValues; ++i) {
      std::string name = "p" + std::to_string(child) + "_" + std::to_string(i);
      EXPECT_EQ(read_text_value(*key, name), std::to_string(i)) << name;
    }
  }
}

// `reg export` writes a line break inside a text as \n or \r, and a backslash or
// double quote with a backslash before it; a value name is escaped the same way.
TEST(Registry, ReadsTheEscapesOfRegExport) {
  // Each case writes one value line under a new section and expects read_text_value to undo its
  // escapes. The fourth case shows that an escaped backslash followed by n stays as two
  // characters. The fifth shows that value names are unescaped too.
  struct Case {
    std::string_view line;
    std::string_view name;
    std::string_view text;
  } cases[] = {
      {R"("v"="a\nb\r\nc")", "v", "a\nb\r\nc"},
      {R"("v"="C:\\Program Files\\")", "v", "C:\\Program Files\\"},
      {R"("v"="say \"hi\"")", "v", "say \"hi\""},
      {R"("v"="\\n is not a line break")", "v", "\\n is not a line break"},
      {R"("two\nlines"="x")", "two\nlines", "x"},
      {R"(@="\r")", "", "\r"},
  };
  for (const Case& c : cases) {
    // Each case gets a new sandbox, so each file holds only that case's line.
    Sandbox sandbox;
    testing::write_file(sandbox.registry_file(),
                        as_reg_export("Windows Registry Editor Version 5.00\n\n"
                                      "[HKEY_CURRENT_USER\\Software\\Test]\n" +
                                      std::string(c.line) + "\n"));
    auto key = open_key(Root::CurrentUser, "Software\\Test");
    ASSERT_TRUE(key.has_value()) << c.line;
    EXPECT_EQ(read_text_value(*key, c.name), c.text) << c.line;
  }
}

// Writing escapes a line feed as \n and a carriage return as \r, and puts a backslash before a
// backslash or a double quote. These are the same forms the reader accepts.
TEST(Registry, WritesLineBreaksAsTheEscapesOfRegExport) {
  Sandbox sandbox;
  {
    auto key = create_key(Root::CurrentUser, "Software\\Test");
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE(key->set_string_value("v", "a\nb\r\nc").has_value());
    ASSERT_TRUE(key->set_string_value("w", "C:\\dir\\ \"q\"").has_value());
  }
  std::string file = testing::read_file(sandbox.registry_file());
  // Each searched text starts with a line feed, so the value line must begin a line in the file.
  EXPECT_NE(file.find("\n\"v\"=\"a\\nb\\r\\nc\"\n"), std::string::npos) << file;
  EXPECT_NE(file.find("\n\"w\"=\"C:\\\\dir\\\\ \\\"q\\\"\"\n"), std::string::npos) << file;

  auto key = open_key(Root::CurrentUser, "Software\\Test");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(read_text_value(*key, "v"), "a\nb\r\nc");
  EXPECT_EQ(read_text_value(*key, "w"), "C:\\dir\\ \"q\"");
  auto value = key->query_value("v");
  ASSERT_TRUE(value.has_value());
  // Line breaks inside the text do not change its type; it is still stored as plain REG_SZ.
  EXPECT_EQ(value->type, type::kSz);
}

// A key keeps the letter case it was first stored with, whichever case later
// paths through it use, as on Windows.
TEST(Registry, KeysKeepTheNameTheyWereFirstStoredWith) {
  // The file first spells the key Software\Adobe; a deeper section then spells the same path in
  // capitals. Every later create or open, in any case, must reuse the first spelling.
  Sandbox sandbox;
  sandbox.write_registry(
      "[HKEY_CURRENT_USER\\Software\\Adobe]\n"
      "\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\ADOBE\\CSXS.9]\n"
      "\"PlayerDebugMode\"=\"1\"\n");
  {
    // Its parent "Software" exists only as part of a deeper section's path.
    auto key = create_key(Root::CurrentUser, "SOFTWARE\\Adobe\\CSXS.11");
    ASSERT_TRUE(key.has_value()) << key.error().message();
    ASSERT_TRUE(key->set_string_value("PlayerDebugMode", "1").has_value());
    // An all-lowercase path still finds the key created just above and puts Inner under it.
    auto nested = create_key(Root::CurrentUser, "software\\adobe\\csxs.11\\Inner");
    ASSERT_TRUE(nested.has_value());
  }
  auto root = open_key(Root::CurrentUser, "");
  ASSERT_TRUE(root.has_value());
  // The root lists only one name, so all the differing spellings were merged into the first one.
  EXPECT_EQ(subkey_names(*root), std::vector<std::string>{"Software"});
  auto adobe = open_key(Root::CurrentUser, "software\\adobe");
  ASSERT_TRUE(adobe.has_value());
  // "CSXS.11" sorts before "CSXS.9" because the characters '1' and '9' are compared, not the
  // numbers.
  EXPECT_EQ(subkey_names(*adobe), (std::vector<std::string>{"CSXS.11", "CSXS.9"}));
  auto csxs = open_key(Root::CurrentUser, "Software\\Adobe\\CSXS.11");
  ASSERT_TRUE(csxs.has_value());
  EXPECT_EQ(subkey_names(*csxs), std::vector<std::string>{"Inner"});

  std::string file = testing::read_file(sandbox.registry_file());
  for (std::string_view section :
       {"[HKEY_CURRENT_USER\\Software]\n", "[HKEY_CURRENT_USER\\Software\\Adobe\\CSXS.9]\n",
        "[HKEY_CURRENT_USER\\Software\\Adobe\\CSXS.11]\n",
        "[HKEY_CURRENT_USER\\Software\\Adobe\\CSXS.11\\Inner]\n"}) {
    EXPECT_NE(file.find(section), std::string::npos) << section << "\n" << file;
  }
  // No capitalized spelling is left anywhere in the rewritten file; every header uses the stored
  // name.
  EXPECT_EQ(file.find("SOFTWARE"), std::string::npos) << file;
  EXPECT_EQ(file.find("ADOBE"), std::string::npos) << file;
}

// Sections in any order: a key named first as part of a deeper section's path
// keeps that spelling when its own section and its siblings follow.
TEST(Registry, SectionsOutOfOrderKeepTheFirstSpelling) {
  // The capitalized section for the parent comes after its child, and later sections spell the
  // path in other cases. All of them merge under the spellings that the earlier sections gave.
  Sandbox sandbox;
  sandbox.write_registry(
      "[HKEY_CURRENT_USER\\Software]\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Adobe\\CSXS.9]\n"
      "\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\ADOBE]\n"
      "\n"
      "[HKEY_CURRENT_USER\\software\\adobe\\CSXS.10]\n"
      "\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Zeta]\n");
  auto root = open_key(Root::CurrentUser, "");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(subkey_names(*root), std::vector<std::string>{"Software"});
  auto software = open_key(Root::CurrentUser, "SOFTWARE");
  ASSERT_TRUE(software.has_value());
  // Zeta joins the same Software key, even though its section spells that parent in capitals.
  EXPECT_EQ(subkey_names(*software), (std::vector<std::string>{"Adobe", "Zeta"}));
  auto adobe = open_key(Root::CurrentUser, "Software\\Adobe");
  ASSERT_TRUE(adobe.has_value());
  EXPECT_EQ(subkey_names(*adobe), (std::vector<std::string>{"CSXS.10", "CSXS.9"}));
}

// Listings are worked out once per parsed file: a changed file lists anew.
TEST(Registry, AChangedFileListsItsNewSubkeys) {
  // Rewriting the file gives later opens the new listing, while a key opened earlier keeps the
  // file as it was parsed then.
  Sandbox sandbox;
  sandbox.write_registry("[HKEY_CLASSES_ROOT\\.ai]\n\n[HKEY_CLASSES_ROOT\\.eps]\n");
  auto before = open_key(Root::ClassesRoot, "");
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(subkey_names(*before), (std::vector<std::string>{".ai", ".eps"}));
  sandbox.write_registry(
      "[HKEY_CLASSES_ROOT\\.ai]\n\n[HKEY_CLASSES_ROOT\\.eps]\n\n[HKEY_CLASSES_ROOT\\.pdf]\n");
  auto after = open_key(Root::ClassesRoot, "");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(subkey_names(*after), (std::vector<std::string>{".ai", ".eps", ".pdf"}));
  // The key opened first still lists two names, because it reads the parse it was opened on.
  EXPECT_EQ(subkey_names(*before), (std::vector<std::string>{".ai", ".eps"}));
  // A key made since then is listed by the next open too.
  ASSERT_TRUE(create_key(Root::ClassesRoot, ".svg").has_value());
  auto latest = open_key(Root::ClassesRoot, "");
  ASSERT_TRUE(latest.has_value());
  EXPECT_EQ(subkey_names(*latest), (std::vector<std::string>{".ai", ".eps", ".pdf", ".svg"}));
}

}  // namespace
}  // namespace brelvix::platform::registry
