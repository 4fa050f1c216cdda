// What the user editor writes to the activity log: each edit saved, with the
// administrator as its subject and the edited user named in it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/cp865.h"
#include "door/screens/user_editor.h"
#include "testsupport/door/engine/activity_log_test_support.h"
#include "testsupport/door/engine/door_test_fixture.h"
#include "testsupport/mbbs_fixture.h"

namespace kw {
namespace {

using doortest::DoorTestFixture;
using doortest::LoggedChanges;
using testsupport::MakeBbsUser;
using Lines = std::vector<std::string>;

// Empties an input field that comes filled in, so that the date typed next replaces the one
// offered instead of joining it.
constexpr std::string_view kCtrlY = "\x19";
constexpr size_t kSendLimit = 400000;
// Follows from the set-up below: node 4 is set in Edit, and user 0 is the caller's place in
// USERS.DAT. Change either and this prefix must change too.
const std::string kAdministrator = "node 4 user 0 \"Bjørn\": ";
const std::string kKari = "user 1 \"Kari Nordmann\"";

// The keys up to the administrator question: Kari, and no extra points.
const std::string kToAdministrator = "KARI NORDMANN\r\r";

// USERS.DAT: the SysOp Bjørn (user 0, the caller on node 4) and Kari
// Nordmann (user 1). KW.USR: Bjørn's record and `kari`.
class EditorLogTest : public ::testing::Test {
 protected:
  EditorLogTest() : kari(NewDoorUser("Kari Nordmann")) {
    f.WriteEmptyDoorFiles();
    BbsUser sysop = MakeBbsUser(Cp865("Bjørn"));
    sysop.SetFlag(afSysop, true);
    f.WriteBbsUsers({sysop, MakeBbsUser("Kari Nordmann")});
  }

  // Writes `kari` to KW.USR here and not in the constructor, so whatever a test sets in her record
  // beforehand is what the editor finds. Returns the run's exit code, 0 when EditUser returns
  // normally.
  int Edit(std::string_view keys) {
    f.WriteDoorUsers({NewDoorUser(Cp865("Bjørn")), kari});
    f.LoadCaller(0);
    f.run.nodeNumber = 4;
    f.GoRemote();
    f.machine.line.DropCarrierAfterSent(kSendLimit);
    f.SetDate(2026, 12, 24);
    f.machine.console.PushKeys(keys);
    return DoorTestFixture::ExitCodeOf([&] { EditUser(f.context); });
  }
  // Puts the administrator's prefix before each change; an empty list stays empty and so demands
  // an empty log.
  static Lines Logged(const Lines& changes) {
    Lines lines;
    for (const std::string& change : changes) lines.push_back(kAdministrator + change);
    return lines;
  }

  DoorTestFixture f;
  DoorUser kari;
};

struct EditCase {
  const char* name;
  std::function<void(DoorUser& kari)> before;
  std::string keys;  // after kToAdministrator
  Lines changes;     // after "<stamp> node 4 user 0 "Bjørn": "
};

// Immunity is stored the other way round: followsRules is false for a user who is immune. One case
// ends both settings, another keeps both with Enter.
void FrozenAndImmune(DoorUser& kari) {
  kari.isFrozen = true;
  kari.frozenUntil = "961231";
  kari.followsRules = false;
  kari.immunityUntil = "970101";
}

class EditorLogCaseTest : public EditorLogTest, public ::testing::WithParamInterface<EditCase> {};

// The whole log is compared, so an extra line or another order fails as well as a missing one.
TEST_P(EditorLogCaseTest, EachSettingChangedIsOneLine) {
  const EditCase& c = GetParam();
  c.before(kari);
  EXPECT_EQ(Edit(kToAdministrator + c.keys), 0);
  EXPECT_EQ(LoggedChanges(f), Logged(c.changes));
}

// The letter questions take one key without Enter, the dates need Enter. "Frozen" reads: Enter
// (administrator), f (status), Enter (immunity), then Ctrl-Y, 970315 and Enter for the freeze
// date, and x to close. Making her an administrator skips status and immunity, hence just "yx".
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorLogCaseTest,
    ::testing::Values(EditCase{"NothingChanged", [](DoorUser&) {}, "\r\r\rx", {}},
                      EditCase{"MadeAdministrator",
                               [](DoorUser&) {},
                               "yx",
                               {"made " + kKari + " an administrator"}},
                      EditCase{"AdministratorRemoved",
                               [](DoorUser& k) { k.isAdministrator = true; },
                               "n\r\rx",
                               {"removed " + kKari + " as an administrator"}},
                      EditCase{"Frozen",
                               [](DoorUser&) {},
                               "\rf\r" + std::string(kCtrlY) + "970315\rx",
                               {"froze " + kKari + " until 15.03.97"}},
                      EditCase{"FrozenForGood",
                               [](DoorUser&) {},
                               "\rf\r\rx",
                               {"froze " + kKari + " with no end date"}},
                      EditCase{"MadeImmune",
                               [](DoorUser&) {},
                               "\r\ry" + std::string(kCtrlY) + "961130\rx",
                               {"made " + kKari + " immune to the access rules until 30.11.96"}},
                      EditCase{"UnfrozenAndImmunityEnded",
                               FrozenAndImmune,
                               "\rNNx",
                               {"unfroze " + kKari, "ended the rule immunity of " + kKari}},
                      EditCase{"KeptByEnter", FrozenAndImmune, "\r\r\r\r\rx", {}}),
    doortest::CaseName());

// After each comment, x closes the "Saved!" prompt and the points question comes back, so the
// second y starts another comment. The four Enters then decline more points and keep the other
// settings. Quotes inside a comment are logged with a backslash before them.
TEST_F(EditorLogTest, PointsGivenWithTheirComment) {
  EXPECT_EQ(Edit("KARI NORDMANN\ryFor the \"Amiga\" uploads\r500\rxyOops\r-20\rx\r\r\r\rx"), 0);
  EXPECT_EQ(LoggedChanges(f),
            Logged({"gave 500 points to " + kKari + ": \"For the \\\"Amiga\\\" uploads\"",
                    "gave -20 points to " + kKari + ": \"Oops\""}));
}

// The run ends with 15 at the failed write, so the keys after the points are never read.
TEST_F(EditorLogTest, CommentThatFailsToBeSavedIsNotLogged) {
  f.machine.dos.FailWriteNumber("KW.CMT", 1);
  EXPECT_EQ(Edit("KARI NORDMANN\ryWell done\r500\rx\r\r\r\rx"), 15);
  EXPECT_EQ(LoggedChanges(f), Lines{}) << "the comment was not saved";
}

// The log line has to come after the write of KW.USR; written earlier, it would tell of a mark
// that was never stored.
TEST_F(EditorLogTest, SettingsThatFailToBeSavedAreNotLogged) {
  f.machine.dos.FailWriteNumber("KW.USR", 1);
  EXPECT_EQ(Edit(kToAdministrator + "yx"), 7);
  EXPECT_EQ(LoggedChanges(f), Lines{}) << "the mark was not saved";
}

}  // namespace
}  // namespace kw
