// The small board the report's tests work on, its answers worked out by
// hand (test use only). Rules: 10 points an uploaded file and nothing else;
// download access from 100 points (autoAccess, at least 2 messages
// written), open access from 300; the BBS time table 30/60/90/120 minutes
// above 0, 200 and 400 points; the file time table not used. Today is
// 2 January 2027.
//
//   rec name                        files  total  state          after the check
//    0  Sysop                       50     500    SysOp          download+open, BBS 999
//    1  Anna                        40     400    normal         download+open, BBS 90
//    2  Bo                          12     120    normal         download, 180 short of open
//    3  Cy                           9      90    normal         neither, 10 short of download
//    4  <script>alert(1)</script>    2      70    normal, +50    neither, 30 short (and no
//    messages) 5  Dee "Q" O'Neil               0      25    upgrade 25     neither, 75 short 6  Eve
//    1      10    frozen         keeps download, BBS 60 7  Fin                         15     150
//    immune         download (no messages), 150 short of open 8  Gus                         31 300
//    freeze ended   download+open, -10 bonus, BBS 90 9  Hal                          0       0
//    administrator  keeps open only
//   10  (no name: no caller)
//   11  Ivy                          0     -40    normal, -40    neither, 140 short, BBS 30
//
// Every other BBS time limit is 60 minutes, every file time limit 30.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/bbs_user.h"
#include "door/config/door_config.h"
#include "door/engine/access_decision.h"
#include "door/engine/activity_changes.h"
#include "door/engine/activity_format.h"
#include "door/store/comment_record.h"
#include "door/store/door_user.h"
#include "testsupport/door/engine/door_test_fixture.h"
#include "testsupport/mbbs_fixture.h"

namespace kw::report::testboard {

inline DoorConfig BoardConfig() {
  DoorConfig config;
  SetConfigDefaults(config);
  config.bbsName = "Test Board";
  config.autoAccess = true;
  config.resumeRequired = true;
  config.firstDayDownloads = true;
  config.minMessagesWritten = 2;
  config.pointsPerUploadedFile = 10;
  config.downloadAccessPoints = 100;
  config.openAccessPoints = 300;
  doortest::SetTable(config.bbsTimeMinutes, 30, 60, 90, 120);
  doortest::SetTable(config.bbsTimePoints, 0, 0, 200, 400);
  doortest::SetTable(config.fileTimeMinutes, RuleNotUsed, 0, 0, 0);
  doortest::SetTable(config.fileTimePoints, 0, 0, 0, 0);
  return config;
}

inline BbsUser Caller(std::string_view name, int32_t files, int32_t bytes, int32_t messages) {
  BbsUser user = testsupport::MakeBbsUser(name);
  user.setFilesUploaded(files);
  user.setBytesUploaded(bytes);
  user.setMessagesWritten(messages);
  return user;
}

inline std::vector<BbsUser> BoardCallers() {
  std::vector<BbsUser> users;
  users.push_back(Caller("Sysop", 50, 5000000, 9));
  users.back().setAccessFlags(afSysop | afDownload | afOpen);
  users.back().setBbsTimeLimit(999);
  users.push_back(Caller("Anna", 40, 4000000, 5));
  users.back().setFilesDownloaded(3);
  users.back().setBytesDownloaded(300000);
  users.push_back(Caller("Bo", 12, 1200000, 5));
  users.back().setFilesDownloaded(20);
  users.back().setBytesDownloaded(2000000);
  users.push_back(Caller("Cy", 9, 900000, 5));
  users.push_back(Caller("<script>alert(1)</script>", 2, 20000, 0));
  users.push_back(Caller("Dee \"Q\" O'Neil", 0, 0, 5));
  users.push_back(Caller("Eve", 1, 100, 5));
  users.back().setAccessFlags(afDownload);
  users.push_back(Caller("Fin", 15, 1500000, 0));
  users.push_back(Caller("Gus", 31, 3100000, 5));
  users.push_back(Caller("Hal", 0, 0, 0));
  users.back().setAccessFlags(afOpen);
  users.push_back(BbsUser());  // an empty record
  users.push_back(Caller("Ivy", 0, 0, 5));
  users.back().setFilesDownloaded(1);
  users.back().setBytesDownloaded(10);
  return users;
}

inline std::vector<DoorUser> BoardDoorUsers() {
  std::vector<DoorUser> users;
  users.push_back(NewDoorUser("<script>alert(1)</script>"));
  users.back().firstComment = 0;
  users.push_back(NewDoorUser("Dee \"Q\" O'Neil"));
  users.back().upgradePoints = 25;
  users.push_back(NewDoorUser("Eve"));
  users.back().isFrozen = true;
  users.push_back(NewDoorUser("Fin"));
  users.back().followsRules = false;
  users.push_back(NewDoorUser("Gus"));
  users.back().isFrozen = true;
  users.back().frozenUntil = "261231";
  users.back().firstComment = 1;
  users.push_back(NewDoorUser("Hal"));
  users.back().isAdministrator = true;
  users.push_back(NewDoorUser("Ivy"));
  users.back().firstComment = 2;
  return users;
}

inline std::vector<CommentRecord> BoardComments() {
  return {{"For the demo", 50, -1}, {"Oops", -10, -1}, {"Spam", -40, -1}};
}

// The outcome the access check logs from: the total, and the download rule
// held against the caller.
inline AccessOutcome OutcomeOf(int32_t total, std::optional<DownloadRule> heldAgainst = {}) {
  AccessOutcome outcome;
  outcome.score.total = total;
  outcome.download.heldAgainst = heldAgainst;
  return outcome;
}

inline std::string LogOf(int day, int month, int year, std::string_view subject,
                         std::string_view change) {
  return LogLine(platform::DateTime{year, month, day, 10, 30, 0, 0}, subject, change);
}

// KW.LOG, in the door's own words. In the last 30 days (4 December 2026 to
// 2 January 2027):
//   2026-12-04  ended 1
//   2027-01-01  withdrawn 1, freezes 1, gifts 1, edits 2
//   2027-01-02  given 2, time limits 1, UPGRADE runs 1
// and one line of 3 December (outside) and one torn line (unreadable).
inline std::string BoardLog() {
  const DoorConfig config = BoardConfig();
  BbsUser before = testsupport::MakeBbsUser("Anna");
  BbsUser after = before;
  after.SetFlag(afDownload, true);
  after.SetFlag(afOpen, true);
  after.setBbsTimeLimit(90);
  const std::string anna = CallerSubject(1, 1, "Anna");
  const std::string cy = CallerSubject(2, 3, "Cy");
  // A name that holds the subject's end: escaped, it cannot end the subject.
  const std::string admin = CallerSubject(1, 9, "Hal\": gave ");
  const LoggedUserId eve{6, "Eve"};
  DoorUser eveBefore = NewDoorUser("Eve");
  DoorUser eveAfter = eveBefore;
  eveAfter.isFrozen = true;
  eveAfter.isAdministrator = true;
  DoorUser gusBefore = NewDoorUser("Gus");
  gusBefore.isFrozen = true;
  gusBefore.frozenUntil = "261203";
  DoorUser gusAfter = gusBefore;
  gusAfter.isFrozen = false;

  std::string log;
  log += LogOf(3, 12, 2026, anna, "download access granted (120 points, 100 needed)");
  for (const std::string& change : CheckedDoorUserChanges(gusBefore, gusAfter)) {
    log += LogOf(4, 12, 2026, CallerSubject(3, 8, "Gus"), change);
  }
  BbsUser cyBefore = testsupport::MakeBbsUser("Cy");
  cyBefore.SetFlag(afDownload, true);
  const BbsUser cyAfter = testsupport::MakeBbsUser("Cy");
  for (const std::string& change : CheckedAccessChanges(cyBefore, cyAfter, OutcomeOf(90), config)) {
    log += LogOf(1, 1, 2027, cy, change);
  }
  log += LogOf(1, 1, 2027, admin, PointsGivenChange({4, "<script>alert(1)</script>"}, 50, "x"));
  for (const std::string& change : EditedSettingsChanges(eve, eveBefore, eveAfter)) {
    log += LogOf(1, 1, 2027, admin, change);
  }
  DoorUser finBefore = NewDoorUser("Fin");
  DoorUser finAfter = finBefore;
  finAfter.followsRules = false;
  for (const std::string& change : EditedSettingsChanges({7, "Fin"}, finBefore, finAfter)) {
    log += LogOf(1, 1, 2027, admin, change);
  }
  for (const std::string& change : CheckedAccessChanges(before, after, OutcomeOf(400), config)) {
    log += LogOf(2, 1, 2027, anna, change);
  }
  log += LogOf(2, 1, 2027, kUpgradeSubject, UpgradeChange(0));
  log += "2027-01-02 11:00:00 node 1 user 2 \"Bo";  // torn by a full disk
  return log;
}

// Lays the board out in `f`'s directory, with KW.LOG, and sets the date.
inline void WriteBoard(doortest::DoorTestFixture& f) {
  DoorConfig config = BoardConfig();
  config.mbbsDirectory = f.Directory();
  f.WriteFile("KW.CFG", doortest::Bytes(EncodeConfig(config)));
  f.WriteBbsUsers(BoardCallers());
  f.WriteDoorUsers(BoardDoorUsers());
  f.WriteComments(BoardComments());
  f.WriteFile("KW.LOG", BoardLog());
  f.SetDate(2027, 1, 2);
}

}  // namespace kw::report::testboard
