// The built door started as MBBS starts it, in a temporary BBS.
#include <gtest/gtest.h>

#include <string>

#include "common/coding.h"
#include "common/name_key.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/missing_program.h"

namespace kw {
namespace {

using testsupport::DoorInstall;
using testsupport::MakeBbsUser;
using testsupport::ProgramResult;
using testsupport::RunToEnd;

class StartupE2eTest : public ::testing::Test {
 protected:
  // Only the program is installed here. Tests call MakeBbs themselves, since one first swaps the
  // program for a link and another runs without a configured BBS.
  void SetUp() override {
    if (!bbs_.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
  }
  // A BBS with the SysOp and one caller, configured, with empty door files.
  void MakeBbs() {
    bbs_.WriteConfig(DoorInstall::BaseConfig());
    bbs_.WriteUsers({MakeBbsUser("Sysop"), MakeBbsUser("Ola Nordmann")});
    bbs_.CreateEmptyDoorFiles();
  }
  // The second argument is the caller's place in USERS.DAT, counted from 0: MakeBbs writes Sysop
  // as 0 and Ola Nordmann as 1.
  ProgramResult Logon() { return RunToEnd(bbs_.Run({"L", "1", "1", "0", "Ola Nordmann"})); }

  DoorInstall bbs_;
};

TEST_F(StartupE2eTest, ANewCallerGetsOneDoorRecordAndOneKey) {
  MakeBbs();
  const ProgramResult first = Logon();
  ASSERT_TRUE(first.exited) << first.Describe();
  EXPECT_EQ(first.exitCode, 0) << first.Describe();

  const std::string users = bbs_.Bytes("KW.USR");
  // One record is 96 bytes, so the size alone shows that exactly one was added to the empty file.
  ASSERT_EQ(users.size(), 96u);
  // The name is stored in capitals behind a length byte: 0x0C is 12, the length of OLA NORDMANN,
  // and 1 + 12 gives the 13 bytes compared.
  EXPECT_EQ(users.substr(0, 13), std::string("\x0C") + "OLA NORDMANN");
  const std::string index = bbs_.Bytes("KW.IDX");
  ASSERT_EQ(index.size(), 2u);
  // The index holds one 16-bit key for the record, computed from the name in capitals as it is
  // stored, not as it was typed.
  const std::span<const uint8_t> keyBytes(reinterpret_cast<const uint8_t*>(index.data()), 2);
  EXPECT_EQ(DecodeFixed16(keyBytes, 0), ComputeNameKey("OLA NORDMANN"));

  // The next run finds the record instead of making another.
  const ProgramResult second = Logon();
  EXPECT_EQ(second.exitCode, 0) << second.Describe();
  EXPECT_EQ(bbs_.Bytes("KW.USR").size(), 96u);
  EXPECT_EQ(bbs_.Bytes("KW.IDX").size(), 2u);
}

TEST_F(StartupE2eTest, ADoorDirectoryHoldingALinkToTheProgramWorksInThatDirectory) {
  ASSERT_TRUE(bbs_.InstallAsLink());
  // Without this check the test could pass on an ordinary copy of the program and show nothing
  // about links.
  ASSERT_TRUE(std::filesystem::is_symlink(bbs_.program()));
  MakeBbs();
  const ProgramResult run = Logon();
  ASSERT_TRUE(run.exited) << run.Describe();
  EXPECT_EQ(run.exitCode, 0) << run.Describe();
  EXPECT_EQ(bbs_.Bytes("KW.USR").size(), 96u) << "the caller's record is in the link's directory";
  EXPECT_EQ(bbs_.Bytes("KW.IDX").size(), 2u);
}

struct ErrorCase {
  // Both the trace label and the selector: the test compares it with literal strings to choose
  // what to break. A label changed here but not there leaves the BBS whole, and the case then
  // fails.
  const char* what;
  int code;
  const char* text;
};

TEST_F(StartupE2eTest, EveryErrorPathExitsOneWithItsTextOnTheLocalScreen) {
  const ErrorCase cases[] = {
      {"no KW.CFG", 2, "Error reading/updating internal CFG file KW.CFG"},
      {"short KW.CFG", 2, "Error reading/updating internal CFG file KW.CFG"},
      {"no USERS.DAT", 4, "Unable to open userfile USERS.DAT"},
      {"user beyond USERS.DAT", 4, "Unable to open userfile USERS.DAT"},
      {"no KW.IDX", 13, "Error reading userindexfile KW.IDX"},
      {"no KW.USR", 5, "Unable to open KW userfile KW.USR"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one BBS, so each pass clears what the last one left, has MakeBbs build a
    // complete set, and then breaks one thing. On the first pass there are no door files yet, and
    // remove() accepts that.
    std::filesystem::remove_all(bbs_.dir().path() / "MAIN");
    std::filesystem::create_directories(bbs_.mainDirectory());
    for (const char* name : {"KW.CFG", "KW.USR", "KW.IDX", "KW.CMT"}) {
      std::filesystem::remove(bbs_.DoorFile(name));
    }
    MakeBbs();
    const std::string what = c.what;
    std::vector<std::string> arguments = {"L", "1", "1", "0", "Ola Nordmann"};
    if (what == "no KW.CFG") std::filesystem::remove(bbs_.DoorFile("KW.CFG"));
    if (what == "short KW.CFG") {
      // Keeps only the first 916 bytes. A file cut short must give the same error as one that is
      // absent.
      testsupport::WriteFileBytes(bbs_.DoorFile("KW.CFG"), bbs_.Bytes("KW.CFG").substr(0, 916));
    }
    if (what == "no USERS.DAT") std::filesystem::remove(bbs_.mainDirectory() + "/USERS.DAT");
    // Two users are written, at 0 and 1, so 2 is the first place past the end.
    if (what == "user beyond USERS.DAT") arguments[1] = "2";
    if (what == "no KW.IDX") std::filesystem::remove(bbs_.DoorFile("KW.IDX"));
    if (what == "no KW.USR") std::filesystem::remove(bbs_.DoorFile("KW.USR"));

    const ProgramResult result = RunToEnd(bbs_.Run(arguments));
    // The exit code is 1 in each case, so only the number and text on the screen tell the errors
    // apart. For KW.IDX that is "Error #13!" and its message on the next line.
    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    EXPECT_NE(result.output.find("Error #" + std::to_string(c.code) + "!\r\n" + c.text + "\r\n"),
              std::string::npos)
        << result.Describe();
    EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << "plain text on a pipe";
  }
}

TEST_F(StartupE2eTest, NoParametersAndCompressShowTheUsage) {
  // The vector type is spelled out because the loop must deduce the list's element type, which a
  // bare {} would not give. MakeBbs is not called, so the usage has to appear without a configured
  // BBS.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"COMPRESS"}}) {
    const ProgramResult result = RunToEnd(bbs_.Run(arguments));
    EXPECT_EQ(result.exitCode, 1) << result.Describe();
    EXPECT_NE(result.output.find("Error #3!\r\nKESTROWA [CFG|UPGRADE|COMPRESS] "
                                 "[<U|D|R|L> <%SI %O %SP %SC> [%FU|%FD]]\r\n"),
              std::string::npos)
        << result.Describe();
  }
}

}  // namespace
}  // namespace kw
