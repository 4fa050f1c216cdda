/*
 * Runs CheckAccess on prepared caller records and compares the activity log with what the check
 * wrote to disk. A table of cases covers access given and taken, holds that end, and callers for
 * whom no line is due. Further tests cover a record that another node altered after start-up, a
 * write that fails, and a log that is broken or off. Points, flags and rules are set first, then
 * StartOnNode2 runs, then Check, and the log is read back last.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/engine/access_check.h"
#include "door/engine/access_check_test_fixture.h"

namespace kw::access_check_test {
namespace {

// What the check logs, with the caller KARI (user 1) on node 2.
class AccessCheckLogTest : public AccessCheckTest {
 protected:
  // The reason sink catches what the log says when it cannot be written, so a test can tell a
  // quiet run from a failed log.
  void StartOnNode2() {
    Start();
    f.run.nodeNumber = 2;
    f.context.activityLog.SetReasonSink(
        [this](const std::string& reason) { reasons.push_back(reason); });
  }
  // Builds the full log lines from the bare changes; an empty list stays empty, which is how a
  // case says that nothing is logged.
  static std::vector<std::string> Kari(const std::vector<std::string>& changes) {
    std::vector<std::string> lines;
    for (const std::string& change : changes) lines.push_back("node 2 user 1 \"KARI\": " + change);
    return lines;
  }

  // StartOnNode2 does not clear this, so a test with several runs sees the messages of them all.
  std::vector<std::string> reasons;
};

struct LogCase {
  const char* name;
  int32_t total;
  // Runs after the total is set and before start-up, so its changes are in the records the check
  // reads.
  std::function<void(BbsUser& caller, DoorUser& door, DoorConfig& config)> setUp;
  std::vector<std::string> changes;  // after "node 2 user 1 "KARI": "
};

class AccessCheckLogCaseTest : public AccessCheckLogTest,
                               public ::testing::WithParamInterface<LogCase> {};

TEST_P(AccessCheckLogCaseTest, EachChangeWrittenIsOneLine) {
  const LogCase& c = GetParam();
  caller.setFilesUploaded(c.total);
  c.setUp(caller, door, f.config);
  StartOnNode2();
  Check(rmLogon);
  EXPECT_EQ(LoggedChanges(f), Kari(c.changes));
  EXPECT_EQ(f.Exists("KW.LOG"), !c.changes.empty()) << "no log without a change";
  // Without this, a missing KW.LOG could also mean that the log failed to open.
  EXPECT_TRUE(reasons.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessCheckLogCaseTest,
    ::testing::Values(
        LogCase{"EverythingGranted",
                250,
                [](BbsUser&, DoorUser&, DoorConfig&) {},
                {"download access granted (250 points, 100 needed)",
                 "open access granted (250 points, 200 needed)",
                 "BBS time limit 60 -> 90 minutes (250 points)",
                 "file time limit 30 -> 45 minutes (250 points)"}},
        LogCase{"EverythingWithdrawn",
                50,
                [](BbsUser& b, DoorUser&, DoorConfig&) {
                  // Both flags must be set beforehand, since a flag that was already clear gives
                  // no line.
                  b.SetFlag(afDownload, true);
                  b.SetFlag(afOpen, true);
                },
                {"download access withdrawn (50 points, 100 needed)",
                 "open access withdrawn (50 points, 200 needed)",
                 "BBS time limit 60 -> 30 minutes (50 points)",
                 "file time limit 30 -> 15 minutes (50 points)"}},
        LogCase{"WithdrawnForARule",
                150,
                [](BbsUser& b, DoorUser&, DoorConfig& config) {
                  b.SetFlag(afDownload, true);
                  // 150 points are above the 100 needed, so the message rule alone takes the
                  // access away, and the log line names it beside the points.
                  config.minMessagesWritten = 5;
                },
                {"download access withdrawn (150 points, 100 needed; fewer than 5 messages "
                 "written)"}},
        LogCase{"NothingChanged",
                150,
                [](BbsUser& b, DoorUser&, DoorConfig&) { b.SetFlag(afDownload, true); },
                {}},
        LogCase{"ImmunityEndedAndTheRulesApply",
                150,
                [](BbsUser& b, DoorUser& d, DoorConfig& config) {
                  b.SetFlag(afDownload, true);
                  d.followsRules = false;
                  // The immunity ends and the rules apply in the same run, so two lines are due,
                  // the ended immunity first.
                  d.immunityUntil = "960614";
                  config.minMessagesWritten = 5;
                },
                {"rule immunity ended (immune until 14.06.96)",
                 "download access withdrawn (150 points, 100 needed; fewer than 5 messages "
                 "written)"}},
        LogCase{"FreezeEnded",
                250,
                [](BbsUser&, DoorUser& d, DoorConfig&) {
                  // 250 points would give both flags and longer limits, yet the run that ends a
                  // freeze decides nothing else, so one line is all.
                  d.isFrozen = true;
                  d.frozenUntil = "960614";
                },
                {"freeze ended (frozen until 14.06.96)"}},
        LogCase{"StillFrozen",
                250,
                [](BbsUser&, DoorUser& d, DoorConfig&) {
                  d.isFrozen = true;
                  // One day later than the case above and still frozen: the end date itself
                  // belongs to the freeze.
                  d.frozenUntil = "960615";
                },
                {}},
        LogCase{"Administrator",
                250,
                [](BbsUser&, DoorUser& d, DoorConfig&) { d.isAdministrator = true; },
                {}}),
    doortest::CaseName());

// The log tells what the write changed on disk, not what the start-up copy
// would suggest: the SysOp gave download and open access on another node
// meanwhile, and without autoAccess the check leaves download access alone.
TEST_F(AccessCheckLogTest, ChangeIsMeasuredAgainstTheRecordOnDisk) {
  f.config.autoAccess = false;
  StartOnNode2();
  BbsUser meanwhile = caller;
  meanwhile.SetFlag(afDownload, true);
  meanwhile.SetFlag(afOpen, true);
  // Written after start-up, so the copy in memory still has open access off. Compared with that
  // copy, off to off would log nothing; compared with the disk, on to off gives the line.
  f.WriteFile("USERS.DAT", UsersWith(meanwhile));
  Check(rmLogon);
  EXPECT_EQ(LoggedChanges(f), Kari({"open access withdrawn (150 points, 200 needed)"}));
}

TEST_F(AccessCheckLogTest, ChangeThatFailsToBeWrittenIsNotLogged) {
  door.followsRules = false;
  door.immunityUntil = "960614";
  caller.setFilesUploaded(250);
  StartOnNode2();
  // 250 points would also give access and longer limits, but those changes sit in the failed
  // USERS.DAT write, so no line for them may appear.
  f.machine.dos.FailWriteNumber("USERS.DAT", 1);
  EXPECT_EQ(f.ExitCodeOf([&] { Check(rmLogon); }), 9);
  EXPECT_EQ(LoggedChanges(f), Kari({"rule immunity ended (immune until 14.06.96)"}))
      << "KW.USR was saved, USERS.DAT was not";
}

// The caller's run is the same whether the log is written, cannot be written
// or is off.
TEST_F(AccessCheckLogTest, LogThatCannotBeWrittenOrIsOffCostsTheRunNothing) {
  caller.setFilesUploaded(250);
  std::string sent;
  for (const std::string how : {"written", "write fault", "off"}) {
    f.Remove("KW.LOG");
    StartOnNode2();
    if (how == "write fault") f.machine.dos.FailWriteNumber("KW.LOG", 1);
    f.context.activityLog.SetEnabled(how != "off");
    Check(rmLogon);
    // The first pass, with a working log, sets the output that the other two must match.
    if (sent.empty()) sent = f.Sent();
    EXPECT_EQ(f.Sent(), sent) << how;
    ExpectFiles(Decided(true, true, 90, 45), door);
    // With the write fault the file still exists, because only the write fails and not the
    // creation.
    EXPECT_EQ(f.Exists("KW.LOG"), how != "off") << how;
  }
  // One message for three runs: the four lost lines are the two flags and the two limits, and a
  // log that is off reports nothing.
  EXPECT_EQ(reasons, (std::vector<std::string>{"Activity log KW.LOG: cannot write it (DOS error "
                                               "29, write fault); 4 lines not logged"}));
}

}  // namespace
}  // namespace kw::access_check_test
