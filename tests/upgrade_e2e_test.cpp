// The built door run by the SysOp as "kestrowa UPGRADE" in a temporary BBS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/coding.h"
#include "door/store/comment_record.h"
#include "door/store/door_user.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/missing_program.h"

namespace kw {
namespace {

using testsupport::DoorInstall;
using testsupport::MakeBbsUser;
using testsupport::ProgramResult;
using testsupport::RunToEnd;

// Gives the bytes a record takes up in KW.USR, so a test can build the whole file by joining
// records and later compare it byte for byte.
std::string RecordBytes(const DoorUser& user) {
  const DoorUserBytes bytes = EncodeDoorUser(user);
  return std::string(bytes.begin(), bytes.end());
}

class UpgradeE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bbs_.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
  }

  DoorInstall bbs_;
};

TEST_F(UpgradeE2eTest, LiftsNegativeTotalsAndCountsThem) {
  // Only downloaded files count, at -2 points each.
  DoorConfig config = DoorInstall::BaseConfig();
  // Zeroed one by one because BaseConfig may set rates of its own; a rate left above or below 0
  // could shift the totals worked out below.
  config.pointsPerUploadedFile = config.pointsPer10UploadedKb = 0;
  config.pointsPer10DownloadedKb = config.pointsPerMessageWritten = 0;
  config.pointsPer100MessagesRead = config.pointsPer100MessagesDumped = 0;
  config.pointsPer10Logons = config.pointsPer60MinutesOnline = 0;
  config.pointsMoreDownloadsThanMessages = 0;
  config.pointsPerDownloadedFile = -2;
  bbs_.WriteConfig(config);

  BbsUser sysop = MakeBbsUser("Sysop");
  BbsUser kari = MakeBbsUser("Kari Nordmann");
  kari.setFilesDownloaded(60);  // -120, with a comment of +20: upgrade 100
  bbs_.WriteUsers({sysop, kari});
  bbs_.CreateEmptyDoorFiles();

  DoorUser sysopDoor = NewDoorUser("Sysop");
  sysopDoor.upgradePoints = 300;  // from an earlier run, now taken back
  DoorUser kariDoor = NewDoorUser("Kari Nordmann");
  // Points at the comment record at position 0 of KW.CMT, the single one written below; its -1
  // ends the chain there.
  kariDoor.firstComment = 0;
  DoorUser goneDoor = NewDoorUser("Gone Away");  // deleted from MBBS: kept as it is
  goneDoor.upgradePoints = 55;
  const CommentBytes comment = EncodeCommentRecord(CommentRecord{Text("Thanks"), 20, -1});
  testsupport::WriteFileBytes(bbs_.DoorFile("KW.CMT"), std::string(comment.begin(), comment.end()));
  testsupport::WriteFileBytes(
      bbs_.DoorFile("KW.USR"),
      RecordBytes(sysopDoor) + RecordBytes(kariDoor) + RecordBytes(goneDoor));

  const ProgramResult result = RunToEnd(bbs_.Run({"UPGRADE"}));
  ASSERT_TRUE(result.exited) << result.Describe();
  EXPECT_EQ(result.exitCode, 0) << result.Describe();
  // The count is 1 although two records change: Kari is lifted, while Sysop merely loses old
  // points and is not counted.
  EXPECT_NE(result.output.find("Upgraded users    : 1    - Upgrade points adjusted.\r\n"),
            std::string::npos)
      << result.Describe();
  EXPECT_EQ(result.output.find("Error #"), std::string::npos) << result.Describe();

  // With every other rate at 0 and no downloads set, Sysop has no negative total to lift, so the
  // stored 300 is replaced by 0, not added to.
  sysopDoor.upgradePoints = 0;
  // 60 files at -2 make -120, the comment's +20 leaves -100, and 100 upgrade points bring the
  // total to 0.
  kariDoor.upgradePoints = 100;
  // Comparing the whole file also shows that record order, all other fields and the 55 points of
  // the deleted user are untouched.
  EXPECT_EQ(bbs_.Bytes("KW.USR"),
            RecordBytes(sysopDoor) + RecordBytes(kariDoor) + RecordBytes(goneDoor));
  EXPECT_EQ(bbs_.Bytes("KW.IDX"), "") << "UPGRADE creates no record";
  EXPECT_EQ(result.callerReceived, "") << "no caller is on line";
}

// No WriteConfig call here, so KW.CFG is absent. The 2 is the error number in the output; the
// process itself exits with 1.
TEST_F(UpgradeE2eTest, WithoutAConfigurationItEndsWithErrorTwo) {
  bbs_.WriteUsers({MakeBbsUser("Sysop")});
  bbs_.CreateEmptyDoorFiles();
  const std::string before = bbs_.Bytes("KW.USR");

  // Lower case on purpose: the command word must work in either case, as the first test passes it
  // in capitals.
  const ProgramResult result = RunToEnd(bbs_.Run({"upgrade"}));
  ASSERT_TRUE(result.exited) << result.Describe();
  EXPECT_EQ(result.exitCode, 1) << result.Describe();
  EXPECT_NE(result.output.find("Error #2!\r\nError reading/updating internal CFG file KW.CFG\r\n"),
            std::string::npos)
      << result.Describe();
  EXPECT_EQ(result.output.find("Upgraded users"), std::string::npos) << result.Describe();
  EXPECT_EQ(bbs_.Bytes("KW.USR"), before);
  EXPECT_FALSE(std::filesystem::exists(bbs_.DoorFile("KW.CFG"))) << "never created";
}

}  // namespace
}  // namespace kw
