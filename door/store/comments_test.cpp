/*
 * Exercises SumComments and AppendComment against a small KW.USR and KW.CMT and checks what they
 * return, what they leave on disk and which exit code ends a failed run. The fixture's constructor
 * seeds both files, a test replaces them where it needs another chain, and the files are then read
 * back or the Dos's counts of opens, reads and writes are compared. Faults are injected by write
 * or read number, so those tests also pin the order in which AppendComment touches the two files.
 */
#include "door/store/comments.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "door/store/door_users.h"
#include "testsupport/door/store/store_test_support.h"

namespace kw {
namespace {

using storetest::ExitCodeOf;
using storetest::StoreFixture;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Builds the user in memory only. SumComments starts from this firstComment, but AppendComment
// replaces it with the one on disk, so a test that appends to a chain must also write the user
// with WriteDoorUsers.
DoorUser WithChain(int32_t firstComment) {
  DoorUser user = NewDoorUser("KARI");
  user.firstComment = firstComment;
  return user;
}

class CommentsTest : public ::testing::Test {
 protected:
  CommentsTest() {
    // The order fixes the record numbers the tests pass to AppendComment: 0 is SYSOP, 1 is KARI.
    // Both start with firstComment -1.
    f_.WriteDoorUsers({NewDoorUser("SYSOP"), NewDoorUser("KARI")});
    // An empty KW.CMT has to exist, because OpenWithRetry does not create a file and both
    // operations exit with 15 when it is missing.
    f_.WriteComments({});
  }

  // The chain as SumComments hands it to a visitor.
  std::vector<CommentRecord> Walk(const DoorUser& user) {
    std::vector<CommentRecord> seen;
    SumComments(f_.files, user, [&](const CommentRecord& c) { seen.push_back(c); });
    return seen;
  }

  StoreFixture f_;
};

TEST_F(CommentsTest, NoCommentsSumToZeroButTheFileIsStillOpened) {
  f_.WriteComments({{"other user", 50, -1}});
  EXPECT_EQ(SumComments(f_.files, WithChain(-1)), 0);
  // A single open, in the exclusive mode 0x12 although a sum only reads.
  EXPECT_EQ(f_.dos.OpenModes("KW.CMT"), std::vector<uint8_t>{0x12});
  // The walk stops at the negative link before any ReadRecord, so the other user's 50 points are
  // not even read.
  EXPECT_EQ(f_.dos.ReadCount("KW.CMT"), 0);
}

TEST_F(CommentsTest, AMissingFileIsFifteenEvenWithoutComments) {
  f_.Remove("KW.CMT");
  EXPECT_EQ(ExitCodeOf([&] { SumComments(f_.files, WithChain(-1)); }), 15);
  DoorUser user = WithChain(-1);
  // Here KW.USR opens and reads without trouble; the 15 comes from the KW.CMT open that follows.
  EXPECT_EQ(ExitCodeOf([&] { AppendComment(f_.files, 1, user, "Thanks", 10); }), 15);
  EXPECT_FALSE(f_.Exists("KW.CMT"));
}

TEST_F(CommentsTest, TheFirstCommentBecomesRecordZeroAndIsLinkedFromKwUsr) {
  DoorUser user = f_.ReadDoorUsers()[1];
  // The new number is the record count before the write, here 0. The walk finds no last comment,
  // so the link goes into KW.USR.
  AppendComment(f_.files, 1, user, "Good uploads", 100);
  EXPECT_EQ(user.firstComment, 0);
  EXPECT_EQ(f_.ReadDoorUsers()[1].firstComment, 0);
  EXPECT_EQ(f_.ReadDoorUsers()[0].firstComment, -1) << "only the given record is written";
  EXPECT_EQ(f_.ReadComments(), (std::vector<CommentRecord>{{"Good uploads", 100, -1}}));
}

TEST_F(CommentsTest, TheFirstCommentsLinkLeavesTheRestOfTheRecordAsOnDisk) {
  const DoorUser editorsCopy = f_.ReadDoorUsers()[1];
  // Meanwhile UPGRADE lifted the user and a check on another node ended the freeze.
  DoorUser onDisk = editorsCopy;
  onDisk.upgradePoints = 55;
  onDisk.isFrozen = false;
  f_.WriteDoorUsers({f_.ReadDoorUsers()[0], onDisk});
  DoorUser user = editorsCopy;
  // The caller's copy now disagrees with the disk in both upgradePoints and isFrozen. Encoding
  // that copy back would undo the other changes; AppendComment instead patches four bytes of the
  // record it has just read.
  user.isFrozen = true;
  AppendComment(f_.files, 1, user, "Good uploads", 100);
  onDisk.firstComment = 0;
  EXPECT_EQ(f_.ReadDoorUsers()[1], onDisk);
  EXPECT_EQ(f_.dos.OpenModes("KW.USR").back(), platform::omReadWriteDenyAll);
}

// Two administrators chose the user before either gift was linked: the
// second gift is chained after the first, not linked in its place.
TEST_F(CommentsTest, AGiftFromACopyReadBeforeAnotherGiftJoinsTheChainOnDisk) {
  const DoorUser chosenByBoth = f_.ReadDoorUsers()[1];
  DoorUser first = chosenByBoth;
  AppendComment(f_.files, 1, first, "From Trond", 50);
  // This copy still says firstComment -1. Trusting it would set the link on disk to 1 and drop
  // record 0 from the chain; rereading gives 0, so record 0 is relinked to 1.
  DoorUser second = chosenByBoth;
  AppendComment(f_.files, 1, second, "From the SysOp", 70);
  EXPECT_EQ(second.firstComment, 0);
  EXPECT_EQ(f_.ReadDoorUsers()[1].firstComment, 0);
  EXPECT_EQ(f_.ReadComments(),
            (std::vector<CommentRecord>{{"From Trond", 50, 1}, {"From the SysOp", 70, -1}}));
  EXPECT_EQ(SumComments(f_.files, f_.ReadDoorUsers()[1]), 120);
}

// Records 0, 2 and 4 become KARI's and 1 and 3 SYSOP's, so the sums are 100 - 30 + 5 = 75 and 7 +
// 8 = 15. The in-memory users can be walked directly because AppendComment keeps their
// firstComment current.
TEST_F(CommentsTest, InterleavedChainsAreWalkedInTheirOwnOrder) {
  DoorUser kari = f_.ReadDoorUsers()[1];
  DoorUser sysop = f_.ReadDoorUsers()[0];
  AppendComment(f_.files, 1, kari, "Good uploads", 100);
  AppendComment(f_.files, 0, sysop, "Other user", 7);
  AppendComment(f_.files, 1, kari, "Spam", -30);
  AppendComment(f_.files, 0, sysop, "Other again", 8);
  AppendComment(f_.files, 1, kari, "Helpful", 5);

  EXPECT_EQ(SumComments(f_.files, f_.ReadDoorUsers()[1]), 75);
  EXPECT_EQ(Walk(kari), (std::vector<CommentRecord>{
                            {"Good uploads", 100, 2}, {"Spam", -30, 4}, {"Helpful", 5, -1}}));
  EXPECT_EQ(SumComments(f_.files, sysop), 15);
}

TEST_F(CommentsTest, ALaterCommentRelinksThePreviousLastAndLeavesKwUsrAlone) {
  // The user's chain is 0 then 2, with record 1 outside it. The new comment becomes record 3, and
  // the link to change is that of record 2, the last of the chain, not that of the record just
  // before the new one.
  f_.WriteComments({{"first", 1, 2}, {"other", 9, -1}, {"second", 2, -1}});
  f_.WriteDoorUsers({NewDoorUser("SYSOP"), WithChain(0)});
  const std::string usersBefore = f_.ReadFile("KW.USR");
  DoorUser user = WithChain(-1);  // a copy from before the first comment
  AppendComment(f_.files, 1, user, "third", 3);
  EXPECT_EQ(user.firstComment, 0);
  EXPECT_EQ(f_.dos.WriteCount("KW.USR"), 0);
  EXPECT_EQ(f_.ReadFile("KW.USR"), usersBefore);
  EXPECT_EQ(f_.ReadComments(),
            (std::vector<CommentRecord>{
                {"first", 1, 2}, {"other", 9, -1}, {"second", 2, 3}, {"third", 3, -1}}));
}

TEST_F(CommentsTest, OnlyTheLinkOfTheLastCommentIsRewritten) {
  // Bytes past the text's length are not significant, but are kept.
  f_.WriteComments({{"first", 1, -1}});
  std::string file = f_.ReadFile("KW.CMT");
  // "first" fills bytes 1 to 5, so byte 40 lies in the unused part of the text. Decoding ignores
  // it, and re-encoding the decoded record would turn it to zero.
  file[40] = 'Z';
  f_.WriteFile("KW.CMT", file);
  f_.WriteDoorUsers({NewDoorUser("SYSOP"), WithChain(0)});
  DoorUser user = WithChain(0);
  AppendComment(f_.files, 1, user, "second", 2);
  const std::string after = f_.ReadFile("KW.CMT");
  EXPECT_EQ(after.substr(0, 0x51), file.substr(0, 0x51));
  // Link 1 in little-endian order. The explicit length 4 keeps the zero bytes, at which a plain
  // literal would end.
  EXPECT_EQ(after.substr(0x51, 4), std::string("\x01\x00\x00\x00", 4));
}

// The new comment is written before anything links to it: a failed append
// leaves every chain as it was, never a link to a record that is not there.
// Failing the write that comes second (the link, when the new record goes
// first) shows the order.
TEST_F(CommentsTest, AFailedAppendLeavesNoLinkToAMissingRecord) {
  struct Case {
    const char* what;
    int32_t firstComment;
    // Counts writes to KW.CMT only: 1 is the new record, 2 the relinking of the last comment.
    int failingWrite;
    std::vector<CommentRecord> left;
  };
  // In the first case the existing record belongs to no chain of this user. In the last, the new
  // record stays in the file with nothing linking to it; had the link been written first, "first"
  // would be left pointing at a missing record 1.
  const std::vector<Case> cases = {
      {"empty chain, the new record fails", -1, 1, {{"first", 1, -1}}},
      {"one comment, the new record fails", 0, 1, {{"first", 1, -1}}},
      {"one comment, the link fails", 0, 2, {{"first", 1, -1}, {"new", 5, -1}}},
  };
  for (const Case& c : cases) {
    // A fixture of its own for each case, so write numbers and file contents do not carry over
    // from the one before.
    StoreFixture f;
    f.WriteDoorUsers({NewDoorUser("SYSOP"), WithChain(c.firstComment)});
    f.WriteComments({{"first", 1, -1}});
    DoorUser user = f.ReadDoorUsers()[1];
    f.dos.FailWriteNumber("KW.CMT", c.failingWrite);
    EXPECT_EQ(ExitCodeOf([&] { AppendComment(f.files, 1, user, "new", 5); }), 15) << c.what;
    EXPECT_EQ(f.ReadDoorUsers()[1].firstComment, c.firstComment) << c.what;
    EXPECT_EQ(f.ReadComments(), c.left) << c.what;
    // The chain can still be walked and its sum is unchanged: the 5 points of an unlinked "new" do
    // not count.
    EXPECT_EQ(SumComments(f.files, f.ReadDoorUsers()[1]), c.firstComment < 0 ? 0 : 1) << c.what;
  }
}

TEST_F(CommentsTest, BrokenChainsEndWithFifteen) {
  struct Case {
    const char* what;
    std::vector<CommentRecord> comments;
    int32_t firstComment;
  };
  // The walk allows as many reads as there are records. In the loop of two it reads 0 and 1, then
  // stops before a third read; a first comment past the end fails at its read instead.
  const std::vector<Case> cases = {
      {"a link past the end", {{"a", 1, 5}}, 0},
      {"a first comment past the end", {{"a", 1, -1}}, 1},
      {"a loop of two", {{"a", 1, 1}, {"b", 2, 0}}, 0},
      {"a comment linked to itself", {{"x", 0, -1}, {"a", 1, 1}}, 1},
  };
  for (const Case& c : cases) {
    f_.WriteComments(c.comments);
    DoorUser user = WithChain(c.firstComment);
    const int readsBefore = f_.dos.ReadCount("KW.CMT");
    EXPECT_EQ(ExitCodeOf([&] { SumComments(f_.files, user); }), 15) << c.what;
    EXPECT_LE(f_.dos.ReadCount("KW.CMT") - readsBefore, static_cast<int>(c.comments.size()))
        << c.what << ": a loop is seen within as many reads as the file has records";
    // AppendComment walks from the link on disk, so the broken one must be there. The walk comes
    // before any write, which is why the comments stay as they were.
    f_.WriteDoorUsers({NewDoorUser("SYSOP"), user});
    EXPECT_EQ(ExitCodeOf([&] { AppendComment(f_.files, 1, user, "new", 1); }), 15) << c.what;
    EXPECT_EQ(f_.ReadComments(), c.comments) << c.what << ": nothing appended";
  }
}

TEST_F(CommentsTest, AnAppendKwUsrRefusesEndsWithItsCodeBeforeKwCmtIsTouched) {
  f_.WriteComments({{"first", 1, -1}});
  const std::string comments = f_.ReadFile("KW.CMT");
  DoorUser user = WithChain(-1);
  EXPECT_EQ(ExitCodeOf([&] { AppendComment(f_.files, 5, user, "new", 1); }), 6) << "no such record";
  // The first write to KW.USR is the link of a first comment, made after the new record is written
  // and KW.CMT closed.
  f_.dos.FailWriteNumber("KW.USR", 1);
  EXPECT_EQ(ExitCodeOf([&] { AppendComment(f_.files, 1, user, "new", 1); }), 7)
      << "the first comment's link";
  EXPECT_EQ(f_.ReadDoorUsers()[1].firstComment, -1);
  // Puts the single record back, since the append that ended with 7 had already added its own.
  f_.WriteComments({{"first", 1, -1}});
  f_.Remove("KW.USR");
  EXPECT_EQ(ExitCodeOf([&] { AppendComment(f_.files, 1, user, "new", 1); }), 5);
  EXPECT_EQ(f_.ReadFile("KW.CMT"), comments);
}

TEST_F(CommentsTest, AnAppendTheCloseReportsLostIsFifteen) {
  storetest::LateWriteFaultDos faulty(f_.dos);
  // A second DoorFiles over the wrapping Dos; its constructor binds the same KW names, so it works
  // on the fixture's files.
  DoorFiles files(faulty, f_.pause);
  DoorUser user = WithChain(-1);
  EXPECT_EQ(ExitCodeOf([&] { AppendComment(files, 1, user, "new", 1); }), 15);
  // KW.CMT is closed before KW.USR is written, so an error from that close still prevents the
  // link.
  EXPECT_EQ(f_.ReadDoorUsers()[1].firstComment, -1) << "no link to what may be lost";
}

TEST_F(CommentsTest, AReadFaultIsFifteen) {
  // The chain itself is sound, so the injected fault alone causes the exit.
  f_.WriteComments({{"a", 1, -1}});
  f_.dos.FailReadNumber("KW.CMT", 1);
  EXPECT_EQ(ExitCodeOf([&] { SumComments(f_.files, WithChain(0)); }), 15);
}

TEST_F(CommentsTest, TheSumIsHeldAtThe32BitRange) {
  struct Case {
    std::vector<int32_t> points;
    int32_t sum;
  };
  // In the third case the total reaches 4294967294 before kMin brings it to 2147483646. Clamping
  // at each step would hold it at kMax and end at -1, so only the final total may be saturated.
  const Case cases[] = {
      {{kMax, 1}, kMax},
      {{kMin, -1}, kMin},
      {{kMax, kMax, kMin}, kMax - 1},  // exact on the way, within range at the end
      {{999999, -999999, 999999}, 999999},
  };
  for (const Case& c : cases) {
    std::vector<CommentRecord> comments;
    for (size_t i = 0; i < c.points.size(); ++i) {
      // Links record i to i + 1 and ends the chain at the last, so the points are added in the
      // listed order.
      const int32_t next = i + 1 < c.points.size() ? static_cast<int32_t>(i + 1) : -1;
      comments.push_back({"c", c.points[i], next});
    }
    f_.WriteComments(comments);
    EXPECT_EQ(SumComments(f_.files, WithChain(0)), c.sum);
  }
}

}  // namespace
}  // namespace kw
