#include "door/store/door_user_access.h"

#include <gtest/gtest.h>

#include <string>

#include "door/store/store_test_support.h"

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

TEST_F(DoorUserAccessTest, OnlyTheCheckedFlagsGoIntoTheRecordOnDisk) {
  DoorUser checked = Named("KARI");  // the start-up copy: no comment, no points
  checked.isFrozen = false;          // the freeze ended
  checked.followsRules = true;       // and the immunity
  const DoorUser written = WriteDoorUserAccess(f_.files, 1, checked);

  DoorUser expected = onDisk_[1];
  expected.isFrozen = false;
  expected.followsRules = true;
  EXPECT_EQ(written, expected);
  const std::vector<DoorUser> after = f_.ReadDoorUsers();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], onDisk_[0]);
  EXPECT_EQ(after[1], expected);
  EXPECT_EQ(after[2], onDisk_[2]);
  EXPECT_EQ(f_.dos.OpenModes("KW.USR").back(), platform::omReadWriteDenyAll);
}

TEST_F(DoorUserAccessTest, OpaqueBytesOfTheRecordStayAsOnDisk) {
  std::string file = f_.ReadFile("KW.USR");
  file[96 + 0x40] = '\x5A';  // a reserved byte another program uses
  file[96 + 0x28] = 1;
  f_.WriteFile("KW.USR", file);
  DoorUser checked = onDisk_[1];
  checked.isFrozen = false;
  (void)WriteDoorUserAccess(f_.files, 1, checked);
  const std::string after = f_.ReadFile("KW.USR");
  std::string expected = file;
  expected[96 + 0x28] = 0;
  EXPECT_EQ(after, expected);
}

TEST_F(DoorUserAccessTest, FailuresEndWithTheDoorUserCodesAndWriteNothing) {
  const std::string before = f_.ReadFile("KW.USR");
  f_.dos.FailReadNumber("KW.USR", 1);
  EXPECT_EQ(ExitCodeOf([&] { (void)WriteDoorUserAccess(f_.files, 1, onDisk_[1]); }), 6);
  EXPECT_EQ(ExitCodeOf([&] { (void)WriteDoorUserAccess(f_.files, 3, onDisk_[1]); }), 6);
  f_.dos.FailWriteNumber("KW.USR", 1);
  EXPECT_EQ(ExitCodeOf([&] { (void)WriteDoorUserAccess(f_.files, 1, onDisk_[1]); }), 7);
  EXPECT_EQ(f_.ReadFile("KW.USR"), before);
  f_.Remove("KW.USR");
  EXPECT_EQ(ExitCodeOf([&] { (void)WriteDoorUserAccess(f_.files, 1, onDisk_[1]); }), 5);
  EXPECT_FALSE(f_.Exists("KW.USR"));
}

}  // namespace
}  // namespace kw
