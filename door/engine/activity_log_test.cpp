/*
 * Exercises ActivityLog on the door's test machine: what the file holds after an append, how often
 * it was opened and written, and which reason reaches the sink. The clock is set to a fixed time,
 * so whole lines can be compared and waits measured. Tests with another node use real files and a
 * second process, since the lock must come from outside. Wrappers around Dos step in at the write
 * or the close, and a table of faults checks that a failed append leaves the old bytes alone and
 * the next one succeeds.
 */
#include "door/engine/activity_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/door/engine/door_test_fixture.h"
#include "testsupport/mbbs_fixture.h"
#include "testsupport/platform/hosted/other_process.h"

namespace kw {
namespace {

using doortest::DoorTestFixture;
using platform::DateTime;
using Lines = std::vector<std::string>;

constexpr DateTime kAt{2026, 12, 24, 4, 10, 33, 0};
// kAt as it starts a line: 19 characters and a blank, which are the 20 that LoggedTail cuts off.
const std::string kStamp = "2026-12-24 04:10:33 ";

// A log of one line without its timestamp.
std::string LoggedTail(const std::string& log) { return log.size() > 20 ? log.substr(20) : log; }

TEST(ActivityLogWantedTest, OnlyOffSwitchesItOff) {
  EXPECT_TRUE(ActivityLogWanted(std::nullopt));
  for (const char* off : {"off", "OFF", "Off"}) EXPECT_FALSE(ActivityLogWanted(off)) << off;
  // The whole value has to match, so "off " with a blank after it and "offline" both leave the log
  // on.
  for (const char* on : {"", "on", "0", "no", "off ", "offline"}) {
    EXPECT_TRUE(ActivityLogWanted(on)) << on;
  }
}

// The door's directory (the current one) on the sim machine; the log reports
// into `reasons`.
class ActivityLogTest : public ::testing::Test {
 protected:
  // Memory is the default backing; a derived fixture picks real files when a test needs locks
  // between processes.
  explicit ActivityLogTest(testsupport::FixtureBacking backing = testsupport::fbMemory)
      : f(backing) {
    f.machine.clock.Set(kAt);
    log.SetReasonSink([this](const std::string& reason) { reasons.push_back(reason); });
  }

  // Has to stand before log, which is a reference into it and is bound in the order of
  // declaration.
  DoorTestFixture f;
  ActivityLog& log = f.context.activityLog;
  std::vector<std::string> reasons;
};

// Another node holding the log is a second process: real files, real locks.
class ActivityLogBesideANodeTest : public ActivityLogTest {
 protected:
  ActivityLogBesideANodeTest() : ActivityLogTest(testsupport::fbRealFiles) {}
};

TEST_F(ActivityLogTest, MissingLogIsCreatedAndLaterLinesAppended) {
  ASSERT_FALSE(f.Exists("KW.LOG"));
  EXPECT_TRUE(log.Append("UPGRADE", {"first", "second"}));
  EXPECT_EQ(f.ReadFile("KW.LOG"), kStamp + "UPGRADE: first\n" + kStamp + "UPGRADE: second\n");
  EXPECT_TRUE(log.Append("UPGRADE", {"third"}));
  EXPECT_EQ(f.ReadFile("KW.LOG"), kStamp + "UPGRADE: first\n" + kStamp + "UPGRADE: second\n" +
                                      kStamp + "UPGRADE: third\n");
  EXPECT_EQ(f.machine.dos.OpenModes("KW.LOG"),
            (std::vector<uint8_t>{platform::omReadWriteDenyAll, platform::omReadWriteDenyAll}))
      << "opened anew, exclusively, for every append";
  EXPECT_EQ(f.machine.dos.WriteCount("KW.LOG"), 2) << "one write an append";
  EXPECT_EQ(f.machine.dos.CreateCount("KW.LOG"), 0) << "never emptied";
  EXPECT_TRUE(reasons.empty());
}

TEST_F(ActivityLogTest, ExistingLinesStayAndATornLastLineIsEndedFirst) {
  f.WriteFile("KW.LOG", "old line\n");
  EXPECT_TRUE(log.Append("UPGRADE", {"new"}));
  EXPECT_EQ(f.ReadFile("KW.LOG"), "old line\n" + kStamp + "UPGRADE: new\n");

  // 16 bytes ending in "i": the byte at offset 15 is no line end, so one is written before the new
  // line. In the first half the last byte is a line end and nothing is added.
  f.WriteFile("KW.LOG", "old line\ntorn li");
  EXPECT_TRUE(log.Append("UPGRADE", {"new"}));
  EXPECT_EQ(f.ReadFile("KW.LOG"), "old line\ntorn li\n" + kStamp + "UPGRADE: new\n");
}

TEST_F(ActivityLogTest, CallerIsTheSubject) {
  f.WriteBbsUsers({testsupport::MakeBbsUser("SYSOP"), testsupport::MakeBbsUser("Ola Nordmann")});
  f.WriteEmptyDoorFiles();
  // Records count from 0, so 1 is Ola Nordmann and SYSOP is 0.
  f.LoadCaller(1);
  // Set after the log was built, which works because the log keeps a reference to the run and
  // reads the node at each append.
  f.run.nodeNumber = 3;
  EXPECT_TRUE(log.AppendForCaller({"download access granted (312 points, 300 needed)"}));
  EXPECT_EQ(f.ReadFile("KW.LOG"), kStamp +
                                      "node 3 user 1 \"Ola Nordmann\": download access granted "
                                      "(312 points, 300 needed)\n");
}

TEST_F(ActivityLogTest, OffOrNothingToSayTouchesNoFile) {
  EXPECT_TRUE(log.Append("UPGRADE", {}));
  log.SetEnabled(false);
  EXPECT_FALSE(log.enabled());
  EXPECT_TRUE(log.Append("UPGRADE", {"a change"}));
  // No caller has been loaded here; the switch is tested before the subject is built.
  EXPECT_TRUE(log.AppendForCaller({"a change"}));
  EXPECT_EQ(f.machine.dos.OpenCount("KW.LOG"), 0);
  EXPECT_FALSE(f.Exists("KW.LOG"));
  EXPECT_TRUE(reasons.empty());
}

TEST_F(ActivityLogTest, HeldLogIsWaitedForByTheClock) {
  f.machine.dos.RefuseOpens("KW.LOG", 3);
  EXPECT_TRUE(log.Append("UPGRADE", {"a change"}));
  // Three refused opens and the one that succeeded.
  EXPECT_EQ(f.machine.dos.OpenCount("KW.LOG"), 4);
  EXPECT_EQ(f.ReadFile("KW.LOG"), kStamp + "UPGRADE: a change\n");
  // The clock starts at 04:10:33, which is 1503300 hundredths since midnight, so at least 1503330
  // is expected.
  EXPECT_GE(f.machine.HundredthsSinceMidnight(), (4 * 3600 + 10 * 60 + 33) * 100 + 30)
      << "three pauses of 10 hundredths";
  EXPECT_TRUE(reasons.empty());
}

// At the write of KW.LOG, another node (a process with real locks) tries to
// open the log for writing, even sharing it (read/write, deny none).
class OtherNodeAtTheWrite final : public platform::DosWrapper {
 public:
  OtherNodeAtTheWrite(platform::Dos& target, std::string path)
      : DosWrapper(target), path_(std::move(path)) {}
  platform::DosError Write(platform::FileHandle file, std::span<const uint8_t> data) override {
    // A local copy for the lambda to capture by value, so the other process's work does not hang
    // on this object.
    const std::string path = path_;
    platform::hosted::OtherProcess other(
        [path](platform::Dos& dos) { return int{dos.Open(path, 0x42).error}; });
    // The result is fetched before the write is passed on, so the attempt falls between finding
    // the end and writing there.
    otherNodeGot = other.result();
    return target().Write(file, data);
  }
  // Stays -1 if the write was never reached, which the test would then see as a mismatch.
  int otherNodeGot = -1;

 private:
  std::string path_;
};

TEST_F(ActivityLogBesideANodeTest, NoOtherNodeGetsInBetweenTheEndAndTheWrite) {
  f.WriteFile("KW.LOG", "old\n");
  OtherNodeAtTheWrite dos(f.machine.dos, f.Path("KW.LOG"));
  // A log of its own, since the fixture's does not go through the wrapper.
  ActivityLog held(dos, f.context.terminal, f.run, f.context.caller.bbs);
  EXPECT_TRUE(held.Append("UPGRADE", {"one"}));
  EXPECT_EQ(dos.otherNodeGot, platform::deAccessDenied);
  EXPECT_EQ(f.ReadFile("KW.LOG"), "old\n" + kStamp + "UPGRADE: one\n");
}

TEST_F(ActivityLogBesideANodeTest, LogHeldByAnotherNodeIsWaitedForThenGivenUp) {
  const std::string path = f.Path("KW.LOG");
  platform::hosted::OtherProcess other(
      [path](platform::Dos& dos) { return int{dos.OpenOrCreate(path).error}; });
  ASSERT_EQ(other.result(), platform::deOk);
  EXPECT_FALSE(log.Append("UPGRADE", {"one"}));
  // The full number of tries was used, yet only one reason was reported for them all.
  EXPECT_EQ(f.machine.dos.OpenCount("KW.LOG"), kLogOpenAttempts);
  EXPECT_EQ(reasons.size(), 1u);
  other.Release();
  EXPECT_TRUE(log.Append("UPGRADE", {"two"}));
  // The line "one" is gone: a failed append is not kept for later. The time is cut off because the
  // waiting moved the clock.
  EXPECT_EQ(LoggedTail(f.ReadFile("KW.LOG")), "UPGRADE: two\n");
}

// Fails the close of KW.LOG, as a write the file system lost at the end.
class LostCloseDos final : public platform::DosWrapper {
 public:
  using DosWrapper::DosWrapper;
  platform::DosResult<platform::FileHandle> OpenOrCreate(std::string_view path) override {
    const auto opened = target().OpenOrCreate(path);
    // Remembers the handle, so that only the log's close is made to fail.
    if (opened.ok()) log_ = opened.value;
    return opened;
  }
  platform::DosError Close(platform::FileHandle file) override {
    // The real close runs first, so the handle is freed even though a fault is returned.
    const platform::DosError error = target().Close(file);
    return file == log_ ? platform::deWriteFault : error;
  }

 private:
  platform::FileHandle log_ = -1;
};

// A fault set on the simulated Dos and the middle part of the reason it must give; the test adds
// the text around it.
struct FailureCase {
  const char* name;
  std::string before;  // KW.LOG's bytes before the append
  std::function<void(platform::sim::SimDos& dos)> fault;
  std::string reason;
};

class ActivityLogFailureTest : public ActivityLogTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ActivityLogFailureTest, ReasonIsReportedAndNothingElseHappens) {
  const FailureCase& c = GetParam();
  f.WriteFile("KW.LOG", c.before);
  c.fault(f.machine.dos);
  EXPECT_FALSE(log.Append("UPGRADE", {"one", "two"}));
  // Two changes, hence "2 lines" in the plural, and exactly one reason for both.
  EXPECT_EQ(reasons, (Lines{"Activity log KW.LOG: " + c.reason + "; 2 lines not logged"}));
  EXPECT_EQ(f.ReadFile("KW.LOG"), c.before);

  // The next append finds the log as the failure left it, closed.
  reasons.clear();
  // The retries of HeldForGood moved the clock; it is set back so that kStamp fits the next line.
  f.machine.clock.Set(kAt);
  EXPECT_TRUE(log.Append("UPGRADE", {"three"}));
  EXPECT_EQ(f.ReadFile("KW.LOG"), c.before + kStamp + "UPGRADE: three\n");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ActivityLogFailureTest,
    ::testing::Values(
        FailureCase{"HeldForGood", "",
                    [](auto& dos) { dos.RefuseOpens("KW.LOG", kLogOpenAttempts); },
                    "cannot open it: KW.LOG: held by another program (DOS error 5, access "
                    "denied; extended error 32, sharing violation)"},
        FailureCase{"Denied", "",
                    [](auto& dos) { dos.DenyOpens("KW.LOG", 1, "read-only file system"); },
                    "cannot open it: KW.LOG: read-only file system (DOS error 5, access denied)"},
        FailureCase{"WriteFault", "old\n", [](auto& dos) { dos.FailWriteNumber("KW.LOG", 1); },
                    "cannot write it (DOS error 29, write fault)"},
        FailureCase{"LastByteUnreadable", "old\n",
                    [](auto& dos) { dos.FailReadNumber("KW.LOG", 1); },
                    "cannot read its last byte (DOS error 30, read fault)"}),
    doortest::CaseName());

TEST_F(ActivityLogTest, AttemptsAreCountedAndTheLastOneIsNotPausedAfter) {
  // One refusal more than the tries allowed, so an extra try would be refused as well and show up
  // in the count.
  f.machine.dos.RefuseOpens("KW.LOG", kLogOpenAttempts + 1);
  EXPECT_FALSE(log.Append("UPGRADE", {"one"}));
  EXPECT_EQ(f.machine.dos.OpenCount("KW.LOG"), kLogOpenAttempts);
  const int32_t waited = f.machine.HundredthsSinceMidnight() - (4 * 3600 + 10 * 60 + 33) * 100;
  // 50 tries have 49 pauses of 10 between them: at least 490 hundredths, and under the 500 that a
  // pause after the last try would make.
  EXPECT_GE(waited, (kLogOpenAttempts - 1) * kLogRetryPauseHundredths);
  EXPECT_LT(waited, kLogOpenAttempts * kLogRetryPauseHundredths) << "a few seconds at most";
}

TEST_F(ActivityLogTest, LostCloseIsAFailure) {
  LostCloseDos dos(f.machine.dos);
  ActivityLog lossy(dos, f.context.terminal, f.run, f.context.caller.bbs);
  lossy.SetReasonSink([this](const std::string& reason) { reasons.push_back(reason); });
  // The write itself succeeded, so the failure can only come from the result of the close.
  EXPECT_FALSE(lossy.Append("UPGRADE", {"one"}));
  EXPECT_EQ(reasons, (Lines{"Activity log KW.LOG: the close lost the write (DOS error 29, write "
                            "fault); 1 line not logged"}));
}

TEST_F(ActivityLogTest, WithoutASinkAFailureIsSilent) {
  // No sink is set, and calling an empty std::function would throw; the failure must show in the
  // return value alone.
  ActivityLog quiet(f.machine.dos, f.context.terminal, f.run, f.context.caller.bbs);
  f.machine.dos.FailWriteNumber("KW.LOG", 1);
  EXPECT_FALSE(quiet.Append("UPGRADE", {"one"}));
}

}  // namespace
}  // namespace kw
