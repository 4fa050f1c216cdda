/*
 * Checks how DoorFiles binds paths, picks sharing modes and retries a refused open. Attempts are
 * read from the Dos's open count and waiting time from the simulated clock, so the full 801 tries
 * can be checked exactly. Refusals are either injected into the fixture's Dos or caused by a
 * second process holding a real file.
 */
#include "door/store/door_file.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "door/store/other_node_test_support.h"
#include "platform/hosted/hosted_dos.h"
#include "testsupport/door/store/store_test_support.h"

namespace kw {
namespace {

using platform::deAccessDenied;
using platform::deFileNotFound;
using platform::deOk;
using platform::dePathNotFound;
using storetest::OtherNode;
using storetest::StoreFixture;

class OpenWithRetryTest : public ::testing::Test {
 protected:
  // In-memory files by default; the derived fixture passes real files instead.
  explicit OpenWithRetryTest(testsupport::FixtureBacking backing = testsupport::fbMemory)
      : f_(backing) {
    // One record of KW.USR's length, enough for an open to succeed.
    f_.WriteFile("KW.USR", std::string(96, 'u'));
    // What one retry pause costs on the sim clock, measured rather than
    // assumed, so the counts below say "this many pauses", exactly.
    const int64_t before = f_.SimHundredths();
    f_.pause.Delay(kRetryPauseHundredths);
    pause_ = f_.SimHundredths() - before;
  }

  // Whole pauses only: the division drops a remainder. It relies on pause_ being above zero, which
  // the constructor measures.
  int64_t PausesSince(int64_t start) const { return (f_.SimHundredths() - start) / pause_; }

  StoreFixture f_;
  int64_t pause_ = 0;
};

// Another node holding the file is a second process: real files, real locks.
class OpenWithRetryBesideANodeTest : public OpenWithRetryTest {
 protected:
  // The other node is a separate process, which could not see or lock files kept in this one's
  // memory.
  OpenWithRetryBesideANodeTest() : OpenWithRetryTest(testsupport::fbRealFiles) {}
};

TEST_F(OpenWithRetryTest, TheRetryPauseTakesSimTime) { EXPECT_EQ(pause_, kRetryPauseHundredths); }

TEST_F(OpenWithRetryTest, KwFilesAreBareNamesAndMbbsFilesFollowTheDirectory) {
  EXPECT_EQ(f_.files.PathOf(dfConfig), "KW.CFG");
  EXPECT_EQ(f_.files.PathOf(dfDoorUsers), "KW.USR");
  EXPECT_EQ(f_.files.PathOf(dfDoorIndex), "KW.IDX");
  EXPECT_EQ(f_.files.PathOf(dfComments), "KW.CMT");
  EXPECT_EQ(f_.files.PathOf(dfBbsUsers), "");
  // The directory ends in its own backslash; the binding adds no separator.
  f_.files.BindMbbsDirectory("C:\\BBS\\MAIN\\");
  EXPECT_EQ(f_.files.PathOf(dfBbsUsers), "C:\\BBS\\MAIN\\USERS.DAT");
  EXPECT_EQ(f_.files.PathOf(dfBbsIndex), "C:\\BBS\\MAIN\\USERS.IDX");
  EXPECT_EQ(RecordLength(dfConfig), 917u);
  EXPECT_EQ(RecordLength(dfDoorUsers), 96u);
  EXPECT_EQ(RecordLength(dfDoorIndex), 2u);
  EXPECT_EQ(RecordLength(dfComments), 85u);
  EXPECT_EQ(RecordLength(dfBbsUsers), 1024u);
  EXPECT_EQ(RecordLength(dfBbsIndex), 2u);
}

TEST_F(OpenWithRetryTest, WritingHoldsExclusivelyAndReadingShares) {
  {
    RecordFile file = f_.files.OpenWithRetry(dfDoorUsers, true);
    ASSERT_TRUE(file);
    EXPECT_EQ(file.recordLength(), 96u);
  }
  ASSERT_TRUE(f_.files.OpenWithRetry(dfDoorUsers, false));
  EXPECT_EQ(f_.dos.OpenModes("KW.USR"), (std::vector<uint8_t>{0x12, 0x40}));
}

TEST_F(OpenWithRetryTest, MbbsFilesOpenUnderTheBoundDirectory) {
  f_.WriteFile("BBS/USERS.DAT", std::string(1024, 'x'));
  EXPECT_FALSE(f_.files.OpenWithRetry(dfBbsUsers, false)) << "unbound";
  // The empty path is turned away inside OpenWithRetry, so no open reaches the Dos.
  EXPECT_EQ(f_.dos.OpenCount("USERS.DAT"), 0);
  f_.files.BindMbbsDirectory(f_.Path("BBS") + "/");
  EXPECT_TRUE(f_.files.OpenWithRetry(dfBbsUsers, false));
}

// One run of refusals and its expected outcome. Attempts are the refusals plus one, at most 801;
// pauses equal the refusals, at most 801. So 3 refusals give 4 attempts and 3 pauses, and 5000
// give 801 of both.
struct RetryCase {
  int refusals;
  bool forWriting;
  bool opened;
  int attempts;
  int pauses;
};
// GoogleTest finds this by its name and argument type and uses it to show the parameter in its
// output.
void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.refusals << " refusals"; }

class RefusedOpenTest : public OpenWithRetryTest,
                        public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RefusedOpenTest, RetriesRefusalsUpTo801Attempts) {
  const RetryCase& c = GetParam();
  f_.dos.RefuseOpens("KW.USR", c.refusals);
  const int64_t start = f_.SimHundredths();
  RecordFile file = f_.files.OpenWithRetry(dfDoorUsers, c.forWriting);
  EXPECT_EQ(file.isOpen(), c.opened);
  EXPECT_EQ(file.error(), c.opened ? deOk : deAccessDenied);
  EXPECT_EQ(f_.dos.OpenCount("KW.USR"), c.attempts);
  EXPECT_EQ(PausesSince(start), c.pauses);
}

// 800 and 801 are the two sides of the limit: after 800 refusals the last attempt still opens the
// file, one more and it fails.
INSTANTIATE_TEST_SUITE_P(Counts, RefusedOpenTest,
                         ::testing::Values(RetryCase{0, false, true, 1, 0},
                                           RetryCase{1, true, true, 2, 1},
                                           RetryCase{3, false, true, 4, 3},
                                           RetryCase{800, true, true, 801, 800},
                                           // The 801st attempt fails too, and is paused after.
                                           RetryCase{801, true, false, 801, 801},
                                           RetryCase{5000, false, false, 801, 801}));

// A file the run may not write (a mode, a read-only disk) is not held by
// anybody: waiting for it would only keep the caller 80 seconds.
TEST_F(OpenWithRetryTest, ADeniedAccessFailsAtOnce) {
  // The caller sees the same error, access denied, as for a held file. What differs is the reason
  // behind it, and that decides whether to retry.
  f_.dos.DenyOpens("KW.USR", 1, "read-only file system");
  const int64_t start = f_.SimHundredths();
  RecordFile file = f_.files.OpenWithRetry(dfDoorUsers, true);
  EXPECT_FALSE(file);
  EXPECT_EQ(file.error(), deAccessDenied);
  EXPECT_EQ(f_.dos.OpenCount("KW.USR"), 1);
  EXPECT_EQ(f_.SimHundredths(), start) << "no pause";
  EXPECT_EQ(f_.dos.LastRefusal().reason, "read-only file system");
}

TEST_F(OpenWithRetryTest, OtherErrorsFailAtOnce) {
  struct Case {
    const char* what;
    DoorFile file;
    std::string mbbsDirectory;
    platform::DosError error;
  };
  // Both are opened for writing, which must not create them. An empty mbbsDirectory leaves the
  // binding alone, as a KW file does not need it.
  const Case cases[] = {
      {"missing file", dfComments, "", deFileNotFound},
      {"missing directory", dfBbsUsers, f_.Path("NOWHERE") + "/", dePathNotFound},
  };
  for (const Case& c : cases) {
    if (!c.mbbsDirectory.empty()) f_.files.BindMbbsDirectory(c.mbbsDirectory);
    const int64_t start = f_.SimHundredths();
    RecordFile file = f_.files.OpenWithRetry(c.file, true);
    EXPECT_FALSE(file) << c.what;
    EXPECT_EQ(file.error(), c.error) << c.what;
    EXPECT_EQ(f_.SimHundredths(), start) << c.what << ": no pause";
  }
  // One open for each file: neither error was retried.
  EXPECT_EQ(f_.dos.OpenCount("KW.CMT"), 1);
  EXPECT_EQ(f_.dos.OpenCount("USERS.DAT"), 1);
}

TEST_F(OpenWithRetryBesideANodeTest, SucceedsAsSoonAsTheOtherNodeCloses) {
  OtherNode other(f_.Path("KW.USR"), platform::omReadWriteDenyAll);
  ASSERT_TRUE(other.held());
  // Lets go of the file at the fifth refusal, from inside the open call. The pause after that
  // refusal is still taken, hence 5 pauses and a sixth open that succeeds.
  storetest::AtRefusal releasing(f_.dos, 5, [&] { other.Release(); });
  DoorFiles files(releasing, f_.pause);
  const int64_t start = f_.SimHundredths();
  RecordFile file = files.OpenWithRetry(dfDoorUsers, false);
  EXPECT_TRUE(file);
  EXPECT_EQ(f_.dos.OpenCount("KW.USR"), 6) << "five refusals, then the open";
  EXPECT_EQ(PausesSince(start), 5);
}

TEST_F(OpenWithRetryBesideANodeTest, ReadersShareButAWriterGivesUpAfter801Tries) {
  OtherNode reader(f_.Path("KW.USR"), platform::omReadDenyNone);
  ASSERT_TRUE(reader.held());
  // A read open denies nobody, so two readers coexist and the first try succeeds.
  EXPECT_TRUE(f_.files.OpenWithRetry(dfDoorUsers, false));
  EXPECT_EQ(f_.dos.OpenCount("KW.USR"), 1);

  const int64_t start = f_.SimHundredths();
  RecordFile file = f_.files.OpenWithRetry(dfDoorUsers, true);
  EXPECT_FALSE(file);
  EXPECT_EQ(file.error(), deAccessDenied);
  // The 1 is the successful read open above; the other 801 are the writer's.
  EXPECT_EQ(f_.dos.OpenCount("KW.USR"), 1 + kOpenAttempts);
  EXPECT_EQ(PausesSince(start), kOpenAttempts) << "about 80 seconds, on the sim clock only";
}

}  // namespace
}  // namespace kw
