/*
 * Checks the path parser against a table of paths with their expected parts, and the name
 * comparison with pairs that differ in case, in length or in one byte.
 */
#include "platform/dos_path_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kw::platform {
namespace {

TEST(DosPathSyntax, DriveRootAndComponents) {
  struct Case {
    const char* path;
    std::optional<char> drive;
    bool fromRoot;
    std::vector<std::string_view> components;
  };
  // In the last row a digit is no drive letter, so "1:" stays an ordinary component of a relative
  // path.
  const Case cases[] = {
      {"C:\\BBS\\MAIN\\USERS.DAT", 'C', true, {"BBS", "MAIN", "USERS.DAT"}},
      {"c:/bbs/users.dat", 'C', true, {"bbs", "users.dat"}},
      {"C:KW.USR", 'C', true, {"KW.USR"}},
      {"C:", 'C', true, {}},
      {"\\BBS\\\\MAIN\\", std::nullopt, true, {"BBS", "MAIN"}},
      {"/tmp/kw-test/KW.CFG", std::nullopt, true, {"tmp", "kw-test", "KW.CFG"}},
      {"KW.CFG", std::nullopt, false, {"KW.CFG"}},
      {"..\\DOOR\\.\\KW.CFG", std::nullopt, false, {"..", "DOOR", ".", "KW.CFG"}},
      {"", std::nullopt, false, {}},
      {"1:\\X", std::nullopt, false, {"1:", "X"}},
  };
  for (const Case& c : cases) {
    const DosPathSyntax syntax = ParseDosPath(c.path);
    EXPECT_EQ(syntax.drive, c.drive) << c.path;
    EXPECT_EQ(syntax.fromRoot, c.fromRoot) << c.path;
    EXPECT_EQ(syntax.components, c.components) << c.path;
  }
}

TEST(DosPathSyntax, NamesMatchWithoutRegardToAsciiCaseOnly) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase("Users.Dat", "USERS.DAT"));
  EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
  // One name is a prefix of the other, so this fails if the lengths are not compared.
  EXPECT_FALSE(EqualsIgnoringAsciiCase("USERS.DAT", "USERS.DA"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\x9B", "\x9D")) << "CP865 ø and Ø are different bytes";
  // These two differ by 0x20, as "A" and "a" do, so folding by that bit alone would match them.
  EXPECT_FALSE(EqualsIgnoringAsciiCase("@", "`"));
}

}  // namespace
}  // namespace kw::platform
