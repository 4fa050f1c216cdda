/*
 * Checks how a parameter list becomes a run mode, numbers and names, and how a program's directory
 * is cut from its path. Table rows are fed to ParseCommandLine and compared field by field, while
 * ExitCodeOf turns a refusal into a number that can be compared too. RunNode is held against the
 * same parser, since both take the node from the third parameter. ApplyCommandLine is then checked
 * on a parsed line, and ProgramDirectory on plain paths.
 */
#include "door/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/cp865.h"
#include "common/text.h"
#include "door/core/door_exit.h"

namespace kw {
namespace {

// Gives 0 when parsing ends normally, otherwise the code derived from the thrown error. Another
// exception type is not caught here, so it fails the test instead of passing for an exit code.
int ExitCodeOf(const std::vector<std::string>& parameters) {
  try {
    ParseCommandLine(parameters);
  } catch (const DoorExit& exit) {
    return ExitCode(exit.error);
  }
  return 0;
}

TEST(CommandLineTest, FirstWordIsFoldedAndComparedExactly) {
  const struct {
    const char* word;
    RunMode mode;
  } cases[] = {
      {"CFG", rmConfigure},   {"cfg", rmConfigure},   {"Cfg", rmConfigure},
      {"UPGRADE", rmUpgrade}, {"upgrade", rmUpgrade}, {"u", rmUpload},
      {"D", rmDownload},      {"r", rmRun},           {"L", rmLogon},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCommandLine({c.word, "1", "2", "2400", "Ola"}).runMode, c.mode) << c.word;
  }
}

TEST(CommandLineTest, NoParametersOrUnknownWordIsUsageError) {
  EXPECT_EQ(ExitCodeOf({}), 3);
  // A doubled letter, a valid word with a tail and a leading blank are refused, so neither prefix
  // matching nor trimming may be added to the word.
  for (const char* word : {"COMPRESS", "compress", "X", "LL", "", "CFG2", " L"}) {
    EXPECT_EQ(ExitCodeOf({word}), 3) << word;
  }
}

TEST(CommandLineTest, ConfigureAndUpgradeReadNothingElse) {
  const CommandLine cfg = ParseCommandLine({"CFG", "junk", "junk"});
  EXPECT_EQ(cfg.runMode, rmConfigure);
  // 0 instead of NotANumber shows that "junk" was not even parsed.
  EXPECT_EQ(cfg.userNumber, 0);
  EXPECT_EQ(ParseCommandLine({"UPGRADE", "7"}).userNumber, 0);
}

TEST(CommandLineTest, NumbersAcceptSignsAndHex) {
  // $1F is hexadecimal: 1 * 16 + 15 = 31. Blanks before a number are skipped, but one after it
  // spoils it, as "1 " does in the next test.
  const CommandLine line = ParseCommandLine({"L", "$1F", "-3", "  +2400", "Kari"});
  EXPECT_EQ(line.userNumber, 31);
  EXPECT_EQ(line.nodeNumber, -3);
  EXPECT_EQ(line.connectSpeed, 2400);
  EXPECT_EQ(line.callerName, "Kari");
}

TEST(CommandLineTest, MissingOrMalformedParametersAreNotANumberAndEmpty) {
  const CommandLine line = ParseCommandLine({"R"});
  EXPECT_EQ(line.userNumber, NotANumber);
  EXPECT_EQ(line.nodeNumber, NotANumber);
  EXPECT_EQ(line.connectSpeed, NotANumber);
  EXPECT_EQ(line.callerName, "");
  EXPECT_EQ(line.transferFile, "");
  EXPECT_EQ(ParseCommandLine({"L", "12x", "1 ", "abc"}).userNumber, NotANumber);
  EXPECT_EQ(ParseCommandLine({"L", "12x", "1 ", "abc"}).nodeNumber, NotANumber);
}

TEST(CommandLineTest, TheRunsNodeIsReadWithoutAnExit) {
  // An empty result stands for a mode without a node, an unknown word, too few parameters, and a
  // malformed or negative node. Node 0 is a result, so test the optional and not its value.
  const struct {
    std::vector<std::string> parameters;
    std::optional<int32_t> node;
  } cases[] = {
      {{"R", "1", "3", "2400", "Ola"}, 3},
      {{"l", "1", "0", "0"}, 0},
      {{"D", "1", "$1F"}, 31},
      {{"U", "1", "-3"}, std::nullopt},
      {{"R", "1"}, std::nullopt},
      {{"R", "1", "x"}, std::nullopt},
      {{"CFG", "1", "3"}, std::nullopt},
      {{"UPGRADE", "1", "3"}, std::nullopt},
      {{"COMPRESS", "1", "3"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunNode(c.parameters), c.node) << (c.parameters.empty() ? "" : c.parameters[0]);
    // Rows without a node are not parsed again, because ParseCommandLine throws for an unknown
    // word or an empty list.
    if (c.node) {
      EXPECT_EQ(ParseCommandLine(c.parameters).nodeNumber, *c.node);
    }
  }
}

TEST(CommandLineTest, NameIsCutTo20AndFileFoldedAndCutTo12) {
  // The name keeps 11 + 1 + 8 = 20 characters. The file name is cut by count alone: its first 12
  // characters end before the dot, so the extension is lost.
  const CommandLine line = ParseCommandLine(
      {"U", "5", "1", "9600", "Bartholomew Quackenbush III", "verylongname.zip.old"});
  EXPECT_EQ(line.callerName, "Bartholomew Quackenb");
  EXPECT_EQ(line.transferFile, "VERYLONGNAME");
  EXPECT_EQ(ParseCommandLine({"D", "5", "1", "0", "ola", "game.zip"}).transferFile, "GAME.ZIP");
}

TEST(CommandLineTest, ANameInUtf8BeyondAsciiIsMadeCp865) {
  struct NameCase {
    const char* given;
    std::string name;
  };
  // One ill-formed sequence leaves the whole name as given. The literal after \xA6 is split
  // because the hex escape would otherwise swallow the d and a of "dal". In the last row, a cut
  // made before the conversion would leave 10 letters, not 20.
  const NameCase cases[] = {
      {"Per Poengl\xC3\xB8s", Cp865("Per Poengløs")},  // UTF-8 from a shell
      {"Per Poengl\x9Bs", "Per Poengl\x9Bs"},          // CP865 from MBBS
      {"Kari Nordmann", "Kari Nordmann"},              // ASCII either way
      {"\xC3\x85se \xC3\x98sterb\xC3\xB8 Tr\xC3\xA6"
       "dal",
       Cp865("Åse Østerbø Trædal")},
      {"\xC5\x81ukasz", "?ukasz"},               // well-formed, not in CP865
      {"J\xC3\xB8rn \x9B", "J\xC3\xB8rn \x9B"},  // ill-formed: CP865 as given
      {"Ol\xC3", "Ol\xC3"},                      // cut short: CP865
      {"\xC0\xAF", "\xC0\xAF"},                  // overlong: CP865
      // The cut counts CP865 characters, after the conversion.
      {"\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8"
       "\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8\xC3\xB8",
       std::string(20, '\x9B')},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(ParseCommandLine({"R", "3", "1", "0", c.given}).callerName, c.name) << c.given;
  }
}

TEST(CommandLineTest, ApplyCopiesIntoTheRunWideValues) {
  DoorRun run;
  // The three numbers differ, so fields copied into each other's place would show.
  ApplyCommandLine(ParseCommandLine({"U", "5", "2", "9600", "Kari", "a.zip"}), run);
  EXPECT_EQ(run.runMode, rmUpload);
  EXPECT_EQ(run.userNumber, 5);
  EXPECT_EQ(run.nodeNumber, 2);
  EXPECT_EQ(run.connectSpeed, 9600);
  EXPECT_EQ(run.callerName, "Kari");
  EXPECT_EQ(run.transferFile, "A.ZIP");
}

TEST(ProgramDirectoryTest, EverythingBeforeTheLastSeparator) {
  // Backslash, colon and slash all separate, and the separator is dropped, hence "C" without its
  // colon. For "/kestrowa" the slash stays, which keeps the root apart from the empty result of a
  // bare name.
  const struct {
    const char* path;
    const char* directory;
  } cases[] = {
      {"C:\\BBS\\DOOR\\KESTROWA.EXE", "C:\\BBS\\DOOR"},
      {"C:KESTROWA.EXE", "C"},
      {"/usr/local/bbs/door/kestrowa", "/usr/local/bbs/door"},
      {"/kestrowa", "/"},
      {"kestrowa", ""},
      // A path longer than 64 characters is searched whole.
      {"/srv/a-rather-long-directory-name/another-long-directory/and-one-more/door/kestrowa",
       "/srv/a-rather-long-directory-name/another-long-directory/and-one-more/door"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramDirectory(c.path), c.directory) << c.path;
}

}  // namespace
}  // namespace kw
