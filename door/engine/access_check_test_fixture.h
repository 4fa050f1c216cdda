// The access check's test fixture, shared by its three test files: the
// caller KARI on a small board, and what the remote caller is sent.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/cp865.h"
#include "door/engine/access_check.h"
#include "door/engine/access_rules.h"
#include "testsupport/door/engine/activity_log_test_support.h"
#include "testsupport/door/engine/door_test_fixture.h"
#include "testsupport/mbbs_fixture.h"

namespace kw::access_check_test {

using doortest::AnsiColour;
using doortest::Bytes;
using doortest::ColouredLine;
using doortest::DoorTestFixture;
using doortest::LoggedChanges;
using doortest::SetTable;
using testsupport::MakeBbsUser;

// Colour sequences and lines as the remote ANSI caller receives them.
inline std::string C(uint8_t colour) { return AnsiColour(colour); }
inline std::string L(std::string_view utf8) { return doortest::Line(Utf8ToCp865(utf8)); }

inline std::string Total(int32_t total) {
  return ColouredLine(10, 14, 10, Cp865("■ You have a total of "), std::to_string(total),
                      " file system points");
}
inline std::string MoreInfo() {
  return ColouredLine(10, 14, 10, Cp865("■ Enter "), "KSTW", " on the command line for more info");
}

// The caller KARI is user 1 and KW.USR record 1, between SYSOP and OLA. One
// point per uploaded file and nothing else scores, so filesUploaded is the
// total. The rules: download access from 100 points, open access from 200,
// and time tables whose step 2 (above 100 points) is the caller's limits as
// MakeBbsUser sets them, 60 and 30 minutes.
class AccessCheckTest : public ::testing::Test {
 protected:
  AccessCheckTest() {
    f.WriteEmptyDoorFiles();
    f.SetDate(1996, 6, 15);
    DoorConfig& c = f.config;
    c.autoAccess = true;
    c.pointsPerUploadedFile = 1;
    c.downloadAccessPoints = 100;
    c.openAccessPoints = 200;
    SetTable(c.bbsTimeMinutes, 30, 60, 90, 120);
    SetTable(c.bbsTimePoints, 0, 100, 200, 300);
    SetTable(c.fileTimeMinutes, 15, 30, 45, 60);
    SetTable(c.fileTimePoints, 0, 100, 200, 300);
    caller = MakeBbsUser("KARI");
    caller.setFilesUploaded(150);
    door = NewDoorUser("KARI");
  }

  // Only the download rules and their points are used.
  void DownloadRulesOnly() {
    f.config.openAccessPoints = RuleNotUsed;
    f.config.bbsTimeMinutes[1] = RuleNotUsed;
    f.config.fileTimeMinutes[1] = RuleNotUsed;
  }

  // Lays out the files with `caller` as user `number` and `door` as KW.USR
  // record 1, loads the caller as start-up does, and goes remote.
  void Start(int32_t number = 1, bool remote = true) {
    std::vector<BbsUser> users = {MakeBbsUser("SYSOP"), MakeBbsUser("JOHN"), MakeBbsUser("OLA")};
    users[static_cast<size_t>(number)] = caller;
    f.WriteBbsUsers(users);
    f.WriteDoorUsers({NewDoorUser("OLA"), door});
    f.LoadCaller(number);
    ASSERT_EQ(f.context.caller.doorNumber, 1);
    callerNumber = number;
    if (remote) f.GoRemote();
    usersBefore = f.ReadFile("USERS.DAT");
    doorBefore = f.ReadFile("KW.USR");
  }
  void Check(RunMode mode) { CheckAccess(f.context, mode); }

  // USERS.DAT as laid out, with the caller's record replaced by `record`.
  std::string UsersWith(const BbsUser& record) const {
    std::string file = usersBefore;
    file.replace(static_cast<size_t>(callerNumber) * BbsUser::kRecordLength, BbsUser::kRecordLength,
                 Bytes(record.bytes()));
    return file;
  }
  std::string DoorUsersWith(const DoorUser& record) const {
    std::string file = doorBefore;
    file.replace(kDoorUserRecordLength, kDoorUserRecordLength, Bytes(EncodeDoorUser(record)));
    return file;
  }
  // The caller's record as laid out with the four access fields set.
  BbsUser Decided(bool download, bool open, int16_t bbsMinutes, int16_t fileMinutes) const {
    BbsUser record = caller;
    record.SetFlag(afDownload, download);
    record.SetFlag(afOpen, open);
    record.setBbsTimeLimit(bbsMinutes);
    record.setFileTimeLimit(fileMinutes);
    return record;
  }
  void ExpectFiles(const BbsUser& bbsUser, const DoorUser& doorUser) const {
    EXPECT_EQ(f.ReadFile("USERS.DAT"), UsersWith(bbsUser));
    EXPECT_EQ(f.ReadFile("KW.USR"), DoorUsersWith(doorUser));
    EXPECT_EQ(Bytes(f.context.caller.bbs.bytes()), Bytes(bbsUser.bytes())) << "kept in memory";
  }
  void ExpectFilesUnchanged() const {
    EXPECT_EQ(f.ReadFile("USERS.DAT"), usersBefore);
    EXPECT_EQ(f.ReadFile("KW.USR"), doorBefore);
  }

  DoorTestFixture f;
  BbsUser caller;
  DoorUser door;
  int32_t callerNumber = 1;
  std::string usersBefore;
  std::string doorBefore;
};

}  // namespace kw::access_check_test
