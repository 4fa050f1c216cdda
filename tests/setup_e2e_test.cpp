// The built door run as the SysOp runs it to configure a new BBS:
// "kestrowa CFG" at the prompt, keys typed in, in a temporary BBS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "door/config/door_config.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/missing_program.h"

namespace kw {
namespace {

using testsupport::DoorInstall;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::RunToEnd;

// Keys: clear the field, type, Enter.
std::string Answer(const std::string& text) { return "\x19" + text + "\r"; }

// The rules: the download threshold and the file time table's last step
// set, every other value 0.
std::string RulesText() {
  std::string text = "; Kestrowan rules\r\n";
  // The file holds 35 values, each under its own ";" line. The 18th is 150 and the 35th is -10000.
  // Configured() expects these as downloadAccessPoints and fileTimePoints[4], so a change to
  // either number here needs the same change there.
  for (int n = 1; n <= 35; ++n) {
    text += "; value " + std::to_string(n) + "\r\n";
    text += n == 18 ? "  150\r\n" : n == 35 ? "  -10000\r\n" : "  0\r\n";
  }
  return text;
}

// What KW.CFG must hold after a run with the default answers: the defaults, the directory, and the
// two rules that RulesText sets to something other than 0. The tests compare whole encoded files,
// so one differing field fails them.
DoorConfig Configured(const std::string& mbbsDirectory) {
  DoorConfig config;
  SetConfigDefaults(config);
  config.mbbsDirectory = mbbsDirectory;
  config.downloadAccessPoints = 150;
  config.fileTimePoints[4] = RuleNotUsed;
  return config;
}

// Built from the iterator pair, so zero bytes are kept and the result compares byte for byte with
// what bbs_.Bytes() reads.
std::string Encoded(const DoorConfig& config) {
  const ConfigBytes bytes = EncodeConfig(config);
  return std::string(bytes.begin(), bytes.end());
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class SetupE2eTest : public ::testing::Test {
 protected:
  // Neither the door files nor KW.CFG are made here, because the first-configuration test must
  // start without them. A test that wants the door files there calls CreateEmptyDoorFiles itself.
  void SetUp() override {
    if (!bbs_.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
    bbs_.WriteUsers({testsupport::MakeBbsUser("Sysop")});
    testsupport::WriteFileBytes(bbs_.DoorFile("KWCONFIG.TXT"), RulesText());
  }

  // All keys are handed over before the run starts, so their number and order must match the
  // prompts exactly. One Enter too many or too few shifts every later answer.
  ProgramResult Cfg(const std::string& keys) {
    ProgramRun run = bbs_.Run({"CFG"});
    run.keys = keys;
    return RunToEnd(run);
  }
  bool DoorFileExists(const std::string& name) const {
    return std::filesystem::exists(bbs_.DoorFile(name));
  }

  DoorInstall bbs_;
};

TEST_F(SetupE2eTest, AFirstConfigurationMakesTheDoorFilesAndSavesKwCfg) {
  // No door files yet: Enter makes each; then C:\MAIN\, the defaults, save.
  const ProgramResult result =
      Cfg(std::string(3, '\r') + Answer("c:\\main") + std::string(3 + 3, '\r') + "S");
  ASSERT_EQ(result.exitCode, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.output, "Kestrowan is easy to configure")) << result.Describe();
  EXPECT_TRUE(Contains(result.output, "Ok, Kestrowan is now configured.\r\n"));
  // Typed as c:\main, the directory is stored in capitals and with a closing backslash.
  EXPECT_EQ(bbs_.Bytes("KW.CFG"), Encoded(Configured("C:\\MAIN\\")));
  for (const char* name : {"KW.USR", "KW.IDX", "KW.CMT"}) {
    ASSERT_TRUE(DoorFileExists(name)) << name;
    EXPECT_EQ(bbs_.Bytes(name), "") << name;
  }
}

TEST_F(SetupE2eTest, TheDefaultDirectoryIsOfferedAndKeptWhenUsersDatIsThere) {
  bbs_.CreateEmptyDoorFiles();
  const std::string bbsMain = (bbs_.dir().path() / "BBS/MAIN").string();
  std::filesystem::create_directories(bbsMain);
  testsupport::WriteUsersFile(bbsMain, {testsupport::MakeBbsUser("Sysop")});

  // With the door files there, no Enter goes to making them. Of the seven, the first accepts the
  // offered directory and the other six are the 3 + 3 that take the defaults in the tests around
  // this one.
  const ProgramResult result = Cfg(std::string(4 + 3, '\r') + "S");
  ASSERT_EQ(result.exitCode, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.output, ": C:\\BBS\\MAIN\\")) << result.Describe();
  EXPECT_EQ(bbs_.Bytes("KW.CFG"), Encoded(Configured("C:\\BBS\\MAIN\\")));
}

TEST_F(SetupE2eTest, AnEmptiedDirectoryExitsWithNothingWritten) {
  bbs_.CreateEmptyDoorFiles();
  // An empty answer still sends the clear key before Enter. A bare Enter would accept the offered
  // directory instead.
  const ProgramResult result = Cfg(Answer(""));
  EXPECT_EQ(result.exitCode, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.output, "\r\nExiting..\r\n")) << result.Describe();
  EXPECT_FALSE(DoorFileExists("KW.CFG"));
}

TEST_F(SetupE2eTest, QuitLeavesAnEarlierKwCfgAsItWas) {
  bbs_.CreateEmptyDoorFiles();
  DoorConfig earlier = DoorInstall::BaseConfig();
  bbs_.WriteConfig(earlier);
  // Read back from the disk before the run, so the comparison below is between two states of the
  // same file.
  const std::string before = bbs_.Bytes("KW.CFG");
  const ProgramResult result = Cfg(Answer("c:\\main") + std::string(3 + 3, '\r') + "Q");
  EXPECT_EQ(result.exitCode, 0) << result.Describe();
  EXPECT_TRUE(Contains(result.output, "[Q]uit, [S]ave or [R]econfigure: Q\r\n"))
      << result.Describe();
  EXPECT_EQ(bbs_.Bytes("KW.CFG"), before);

  // The second pass starts without a KW.CFG, so one found afterwards could only come from the run
  // that was quit.
  std::filesystem::remove(bbs_.DoorFile("KW.CFG"));
  const ProgramResult again = Cfg(Answer("c:\\main") + std::string(3 + 3, '\r') + "Q");
  EXPECT_EQ(again.exitCode, 0) << again.Describe();
  EXPECT_FALSE(DoorFileExists("KW.CFG"));
}

TEST_F(SetupE2eTest, ARulesFileFaultIsError1AndNothingIsAsked) {
  bbs_.CreateEmptyDoorFiles();
  for (const bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "no KWCONFIG.TXT" : "34 values");
    if (missing) {
      std::filesystem::remove(bbs_.DoorFile("KWCONFIG.TXT"));
    } else {
      // The last pair of spaces in the text stands before -10000. Cutting there drops that value
      // but keeps its "; value 35" line, which leaves 34 values.
      const std::string rules = RulesText();
      testsupport::WriteFileBytes(bbs_.DoorFile("KWCONFIG.TXT"),
                                  rules.substr(0, rules.rfind("  ")));
    }
    const ProgramResult result = Cfg("");
    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    EXPECT_TRUE(
        Contains(result.output, "Error #1!\r\nError reading configuration file KWCONFIG.TXT\r\n"))
        << result.Describe();
    // The run must stop before its first question, which is why no keys are sent.
    EXPECT_FALSE(Contains(result.output, "easy to configure"));
    EXPECT_FALSE(DoorFileExists("KW.CFG"));
  }
}

}  // namespace
}  // namespace kw
