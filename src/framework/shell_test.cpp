/*
 * Tests the open rule on accepted and refused targets, then checks that `open` passes an accepted
 * address to xdg-open as one unchanged argument. The script placed first on PATH appends each
 * argument it receives to a file, which the test reads back.
 */
#include "framework/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/sandbox.h"

namespace brelvix::framework::shell {
namespace {

TEST(OpenRule, Targets) {
  struct Case {
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"https://brelvix.example/enterprise/brelvix-plugin", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:support@brelvix.example", true},
      {"tel:0123456", true},
      {"https://ab", true},
      {"https://é.example", true},  // \w takes letters beyond ASCII
      {"https://a", false},         // the word character must be followed by one more
      {"https://", false},
      {"https://.example", false},
      {"https://a\n", false},
      {"HTTPS://brelvix.example", false},
      {" https://brelvix.example", false},
      {"file:///etc/passwd", false},
      {"/home/user/Documents", false},
      {"C:\\Users", false},
      {"ftp://brelvix.example", false},
      {"javascript:alert(1)", false},
      {"mailto:", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(open_rule_matches(c.target), c.allowed) << c.target;
}

TEST(Open, HandsAnAcceptedAddressToTheDefaultBrowser) {
  testing::Sandbox sandbox;
  // The system's browser cannot be had here: a stand-in xdg-open records its arguments.
  std::filesystem::path bin = sandbox.root() / "bin";
  std::filesystem::path record = sandbox.root() / "opened.txt";
  testing::write_file(
      bin / "xdg-open",
      "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() + "'; done\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  // Prepending the sandbox's bin directory makes the system look up this xdg-open first.
  std::string path = bin.string() + ":" + std::getenv("PATH");
  sandbox.set_env("PATH", path.c_str());

  // The space, `$(...)` and quotes would be split, substituted or stripped if the address passed
  // through a shell.
  const std::string url = "https://brelvix.example/a b?c=$(touch x)&d='e'";
  ASSERT_TRUE(open(url));
  EXPECT_FALSE(open("file:///etc/passwd"));
  // Waits up to 2 s for the record to appear, then 50 ms more for any later writes.
  for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // One argument, unchanged: no shell ever saw it.
  EXPECT_EQ(testing::read_file(record), url + "\n");
  // No file "x" shows that the command substitution in the address never ran.
  EXPECT_FALSE(std::filesystem::exists(sandbox.root() / "x"));
}

}  // namespace
}  // namespace brelvix::framework::shell
