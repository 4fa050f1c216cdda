/*
 * Runs WriteBbsUserAccess against a USERS.DAT of three patterned records and compares whole
 * records byte for byte: the file afterwards, the returned record and the copy handed out through
 * asRead. The fixture writes the file; a test then alters it or arranges a fault in f_.dos before
 * the call. Open and write counts show how the file was used, and ExitCodeOf gives the code a
 * failing call ended with.
 */
#include "door/store/bbs_user_access.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/door/store/store_test_support.h"
#include "testsupport/mbbs_fixture.h"

namespace kw {
namespace {

using storetest::Bytes;
using storetest::ExitCodeOf;
using storetest::StoreFixture;

// A record whose every byte differs with `seed`, so a byte taken from the
// wrong copy shows up.
BbsUser PatternedUser(uint8_t seed, std::string_view name) {
  BbsUser user;
  for (size_t k = 0; k < BbsUser::kRecordLength; ++k) {
    // The cast keeps the low 8 bits. Seed 1 starts 1, 14, 27, and two different seeds differ at
    // every offset until setUserName puts the name in.
    user.bytes()[k] = static_cast<uint8_t>(seed + k * 13);
  }
  user.setUserName(name);
  return user;
}

class BbsUserAccessTest : public ::testing::Test {
 protected:
  BbsUserAccessTest() {
    f_.MakeDirectory("MBBS");
    f_.files.BindMbbsDirectory(f_.Path("MBBS") + "/");
    // USERS.DAT as it is now: another node changed the caller's record after
    // the door read it.
    onDisk_ = {PatternedUser(1, "SYSOP"), PatternedUser(2, "KARI"), PatternedUser(3, "OLA")};
    f_.WriteBbsUsers("MBBS", onDisk_);
  }

  std::string UsersDat() const { return f_.ReadFile("MBBS/USERS.DAT"); }
  std::string Record(const std::string& file, size_t number) const {
    // Records lie back to back from the start of the file, so record 1 begins at kRecordLength.
    return file.substr(number * BbsUser::kRecordLength, BbsUser::kRecordLength);
  }

  StoreFixture f_;
  std::vector<BbsUser> onDisk_;
};

TEST_F(BbsUserAccessTest, PutsOnlyTheDecidedAccessFieldsIntoTheRecordOnDisk) {
  const std::string before = UsersDat();
  const std::optional<bool> flagDecisions[] = {std::nullopt, false, true};
  // Every decision of the two bits, against disk flags all set, all clear
  // and only afSysop; the limits decided or not.
  for (const uint8_t diskFlags : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{afSysop}}) {
    // With three flag bytes, three decisions for each bit and limits on or off, the body runs 54
    // times.
    for (const std::optional<bool> download : flagDecisions) {
      for (const std::optional<bool> open : flagDecisions) {
        for (const bool limits : {false, true}) {
          BbsUser disk = onDisk_[1];
          disk.setAccessFlags(diskFlags);
          // The file is written anew for each combination, so the result of one write cannot hide
          // a mistake in the next.
          f_.WriteBbsUsers("MBBS", {onDisk_[0], disk, onDisk_[2]});
          BbsUserDecisions decided{download, open, std::nullopt, std::nullopt};
          if (limits) {
            // A negative limit and the largest int16_t show that sign and full range reach the
            // record.
            decided.bbsTimeLimit = -10000;
            decided.fileTimeLimit = 32767;
          }

          BbsUser asRead;
          const BbsUser written = WriteBbsUserAccess(f_.files, 1, decided, &asRead);

          // Starts from the disk copy, so an undecided bit is expected as the disk has it: flags
          // 0xFF with download false and open undecided lose afDownload alone.
          BbsUser expected = disk;
          if (download) expected.SetFlag(afDownload, *download);
          if (open) expected.SetFlag(afOpen, *open);
          if (limits) {
            expected.setBbsTimeLimit(-10000);
            expected.setFileTimeLimit(32767);
          }
          const std::string after = UsersDat();
          const std::string label = "disk flags " + std::to_string(diskFlags) + ", download " +
                                    (download ? std::to_string(*download) : "-") + ", open " +
                                    (open ? std::to_string(*open) : "-") +
                                    (limits ? ", limits" : "");
          // Stops the test here on a wrong length, since substr in Record throws when its start
          // lies past the end of a short file.
          ASSERT_EQ(after.size(), before.size()) << label;
          EXPECT_EQ(Record(after, 1), Bytes(expected.bytes())) << label;
          EXPECT_EQ(Bytes(written.bytes()), Bytes(expected.bytes()))
              << "returned as written, " << label;
          EXPECT_EQ(Bytes(asRead.bytes()), Bytes(disk.bytes())) << "as read, " << label;
          EXPECT_EQ(Record(after, 0), Record(before, 0)) << label;
          EXPECT_EQ(Record(after, 2), Record(before, 2)) << label;
        }
      }
    }
  }
}

TEST_F(BbsUserAccessTest, ReadsAndWritesUnderOneExclusiveOpen) {
  (void)WriteBbsUserAccess(f_.files, 2, {});
  // One entry means one open: a read and a write under separate opens would list two. The record
  // is written even when nothing was decided.
  EXPECT_EQ(f_.dos.OpenModes("USERS.DAT"), std::vector<uint8_t>{0x12});
  EXPECT_EQ(f_.dos.WriteCount("USERS.DAT"), 1);
}

TEST_F(BbsUserAccessTest, WaitsForAnotherProcessThatHoldsTheFile) {
  // Three refused opens and the one that succeeds make the four counted below.
  f_.dos.RefuseOpens("USERS.DAT", 3);
  (void)WriteBbsUserAccess(f_.files, 1, {.bbsTimeLimit = 90});
  EXPECT_EQ(f_.dos.OpenCount("USERS.DAT"), 4);
  EXPECT_EQ(f_.ReadBbsUsers("MBBS")[1].bbsTimeLimit(), 90);
}

// One way to fail: arrange sets up the fault just before the call, and code is the exit expected
// from it.
struct FailureCase {
  const char* name;
  std::function<void(StoreFixture&)> arrange;
  int32_t userNumber;
  int code;
};

TEST_F(BbsUserAccessTest, FailuresEndTheRunAndWriteNothingBeforeTheWrite) {
  // The file holds records 0 to 2, so 3 is the first number past its end. Failures up to and
  // including the read give 4; only the write fault gives 9.
  const FailureCase cases[] = {
      {"beyond the end", [](StoreFixture&) {}, 3, 4},
      {"negative number", [](StoreFixture&) {}, -1, 4},
      {"read fault", [](StoreFixture& f) { f.dos.FailReadNumber("USERS.DAT", 1); }, 1, 4},
      {"always refused", [](StoreFixture& f) { f.dos.RefuseOpens("USERS.DAT", 801); }, 1, 4},
      {"write fault", [](StoreFixture& f) { f.dos.FailWriteNumber("USERS.DAT", 1); }, 1, 9},
  };
  // Taken once for all cases, which share one file: a change made by an earlier case would show up
  // in the later ones too.
  const std::string before = UsersDat();
  for (const FailureCase& c : cases) {
    c.arrange(f_);
    EXPECT_EQ(
        ExitCodeOf([&] { (void)WriteBbsUserAccess(f_.files, c.userNumber, {.fileTimeLimit = 1}); }),
        c.code)
        << c.name;
    EXPECT_EQ(UsersDat(), before) << c.name;
  }
}

TEST_F(BbsUserAccessTest, AMissingUserFileIsNeverCreated) {
  f_.Remove("MBBS/USERS.DAT");
  // Opening for writing must not create the file, or an empty user base would take the place of
  // the missing one.
  EXPECT_EQ(ExitCodeOf([&] { (void)WriteBbsUserAccess(f_.files, 0, {}); }), 4);
  EXPECT_FALSE(f_.Exists("MBBS/USERS.DAT"));
}

}  // namespace
}  // namespace kw
