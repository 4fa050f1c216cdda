#include "door/store/door_user_access.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/door/store/store_test_support.h"

namespace kw {
namespace {

using storetest::Bytes;
using storetest::ExitCodeOf;
using storetest::StoreFixture;

DoorUser Named(const char* name) {
  DoorUser user;
  user.userName = name;
  return user;
}

class DoorUserAccessTest : public ::testing::Test {
 protected:
  DoorUserAccessTest() {
    // KW.USR as it is now: another node linked Kari's first comment and the
    // UPGRADE run gave her upgrade points after this run read her record.
    DoorUser kari = Named("KARI");
    kari.isFrozen = true;
    kari.followsRules = false;
    kari.frozenUntil = "261201";
    kari.firstComment = 7;
    kari.upgradePoints = 40;
    onDisk_ = {Named("SYSOP"), kari, Named("OLA")};
    f_.WriteDoorUsers(onDisk_);
  }

  StoreFixture f_;
  std::vector<DoorUser> onDisk_;
};

// Each decision against a record on disk that is frozen and immune, and one
// that is neither (an administrator's freeze or immunity is on disk only as
// the first): what was not decided stays as on disk.
TEST_F(DoorUserAccessTest, OnlyTheDecidedFlagsGoIntoTheRecordOnDisk) {
  struct Case {
    const char* what;
    DoorUserDecisions decided;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"freeze ended", {.freezeEnded = true}},
      {"immunity ended", {.immunityEnded = true}},
      {"both", {.freezeEnded = true, .immunityEnded = true}},
  };
  for (const bool frozenAndImmune : {true, false}) {
    for (const Case& c : cases) {
      const std::string label = std::string(c.what) + (frozenAndImmune ? ", frozen" : ", normal");
      DoorUser disk = onDisk_[1];
      disk.isFrozen = frozenAndImmune;
      disk.followsRules = !frozenAndImmune;
      f_.WriteDoorUsers({onDisk_[0], disk, onDisk_[2]});
      DoorUser asRead;
      const DoorUser written = WriteDoorUserAccess(f_.files, 1, c.decided, &asRead);

      DoorUser expected = disk;
      if (c.decided.freezeEnded) expected.isFrozen = false;
      if (c.decided.immunityEnded) expected.followsRules = true;
      EXPECT_EQ(written, expected) << label;
      EXPECT_EQ(asRead, disk) << label;
      const std::vector<DoorUser> after = f_.ReadDoorUsers();
      ASSERT_EQ(after.size(), 3u) << label;
      EXPECT_EQ(after[0], onDisk_[0]) << label;
      EXPECT_EQ(after[1], expected) << label;
      EXPECT_EQ(after[2], onDisk_[2]) << label;
      EXPECT_EQ(f_.dos.OpenModes("KW.USR").back(), platform::omReadWriteDenyAll) << label;
    }
  }
}

TEST_F(DoorUserAccessTest, OpaqueBytesOfTheRecordStayAsOnDisk) {
  std::string file = f_.ReadFile("KW.USR");
  file[96 + 0x40] = '\x5A';  // a reserved byte another program uses
  file[96 + 0x28] = 1;
  f_.WriteFile("KW.USR", file);
  (void)WriteDoorUserAccess(f_.files, 1, {.freezeEnded = true});
  const std::string after = f_.ReadFile("KW.USR");
  std::string expected = file;
  expected[96 + 0x28] = 0;
  EXPECT_EQ(after, expected);
}

// The editor read Kari before her first comment was linked and UPGRADE gave
// her points: its write-back sets what it asked and keeps both.
TEST_F(DoorUserAccessTest, TheEditorsSettingsGoIntoTheRecordOnDisk) {
  DoorUser edited = Named("KARI");  // the editor's copy, from before
  edited.frozenUntil = "261201";
  edited.isFrozen = false;
  edited.followsRules = false;
  edited.immunityUntil = "270101";
  const DoorUser written = WriteDoorUserSettings(f_.files, 1, edited);
  DoorUser expected = onDisk_[1];
  expected.isFrozen = false;
  expected.followsRules = false;
  expected.immunityUntil = "270101";
  EXPECT_EQ(written, expected);
  EXPECT_EQ(f_.ReadDoorUsers(), (std::vector<DoorUser>{onDisk_[0], expected, onDisk_[2]}));

  // Made an administrator, whose status the editor does not ask: only the mark.
  DoorUser administrator = Named("KARI");
  administrator.isAdministrator = true;
  (void)WriteDoorUserSettings(f_.files, 1, administrator);
  expected.isAdministrator = true;
  EXPECT_EQ(f_.ReadDoorUsers()[1], expected);
  EXPECT_EQ(f_.dos.OpenModes("KW.USR").back(), platform::omReadWriteDenyAll);
}

TEST_F(DoorUserAccessTest, FailuresEndWithTheDoorUserCodesAndWriteNothing) {
  const std::string before = f_.ReadFile("KW.USR");
  f_.dos.FailReadNumber("KW.USR", 1);
  EXPECT_EQ(ExitCodeOf([&] { (void)WriteDoorUserAccess(f_.files, 1, {}); }), 6);
  EXPECT_EQ(ExitCodeOf([&] { (void)WriteDoorUserAccess(f_.files, 3, {}); }), 6);
  f_.dos.FailWriteNumber("KW.USR", 1);
  EXPECT_EQ(ExitCodeOf([&] { (void)WriteDoorUserAccess(f_.files, 1, {}); }), 7);
  EXPECT_EQ(f_.ReadFile("KW.USR"), before);
  f_.dos.FailWriteNumber("KW.USR", 1);
  EXPECT_EQ(ExitCodeOf([&] { (void)WriteDoorUserSettings(f_.files, 1, onDisk_[1]); }), 7);
  EXPECT_EQ(f_.ReadFile("KW.USR"), before);
  f_.Remove("KW.USR");
  EXPECT_EQ(ExitCodeOf([&] { (void)WriteDoorUserAccess(f_.files, 1, {}); }), 5);
  EXPECT_FALSE(f_.Exists("KW.USR"));
}

}  // namespace
}  // namespace kw
