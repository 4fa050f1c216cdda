/*
 * Plays whole visits to the user editor against door files laid out by a fixture, then compares
 * the bytes sent and the files left behind. A test first adjusts kari's record if it needs to,
 * then calls Start, which writes the files and takes the before-images, and then Edit, which
 * queues the keys and returns the exit code. The closing checks set KW.USR, KW.CMT, KW.IDX and
 * USERS.DAT against those images or against freshly encoded records, so a stray write shows. Two
 * parameterised suites cover the ranges of the points and of the end dates.
 */
#include "door/screens/user_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cp865.h"
#include "common/name_key.h"
#include "door/screens/user_report.h"
#include "testsupport/door/engine/door_test_fixture.h"
#include "testsupport/mbbs_fixture.h"

namespace kw {
namespace {

using doortest::AnsiColour;
using doortest::Bytes;
using doortest::ColouredLine;
using doortest::Count;
using doortest::DoorTestFixture;
using doortest::HotKeyPrompt;
using doortest::InputField;
using testsupport::MakeBbsUser;

constexpr std::string_view kName = "Kari Nordmann";
// Empties an input field that opens with text in it. Without it a bare Enter would accept the
// offered text, and typed keys would not stand alone as the answer.
constexpr std::string_view kCtrlY = "\x19";
// Bytes the caller may receive before a wait that never ends counts as a
// fault: the carrier then goes and the run ends with 12 instead of hanging.
constexpr size_t kSendLimit = 400000;

std::string C(uint8_t colour) { return AnsiColour(colour); }

const std::string kNamePrompt = "Enter name of user to edit (blank = exit): ";
const std::string kPointsPrompt = "Enter the number of points to give: ";
const std::string kImmunityPrompt =
    "Enter a YYMMDD-date to expire rule immunity (000000 = never): ";
const std::string kFrozenPrompt =
    "Enter a YYMMDD-date to expire the frozen status (000000 = never): ";

// USERS.DAT: the SysOp (user 0, the caller), Kari Nordmann (user 1) and Ola
// (user 2, never ran the door). KW.USR: SYSOP (record 0, the caller's) and
// KARI NORDMANN (record 1); KW.CMT empty.
class EditUserTest : public ::testing::Test {
 protected:
  EditUserTest() : kari(NewDoorUser(kName)) {
    f.WriteEmptyDoorFiles();
    f.SetDate(1996, 6, 15);
    BbsUser sysop = MakeBbsUser("SYSOP");
    sysop.SetFlag(afSysop, true);
    f.WriteBbsUsers({sysop, MakeBbsUser(kName), MakeBbsUser("Ola")});
  }

  // Lays out KW.USR with `kari` as record 1, loads the caller, goes remote.
  void Start() {
    // Writes `kari` as it stands now, so a test must change the record before this call. The
    // before-images are read last; taken earlier, they would show the set-up's own writes as
    // changes made by the editor.
    f.WriteDoorUsers({NewDoorUser("SYSOP"), kari});
    f.LoadCaller(0);
    f.GoRemote();
    f.machine.line.DropCarrierAfterSent(kSendLimit);
    usersBefore = f.ReadFile("USERS.DAT");
    indexBefore = f.ReadFile("KW.IDX");
    doorBefore = f.ReadFile("KW.USR");
  }
  // The keys are queued before the editor starts, so the string must answer each question in
  // order. The result is 0 when EditUser returns normally, or the code the run ended with, such as
  // 11 when the keys run out and a question times out.
  int Edit(std::string_view keys) {
    f.machine.console.PushKeys(keys);
    return DoorTestFixture::ExitCodeOf([&] { EditUser(f.context); });
  }
  // Kari's keys up to the administrator question, Enter at extra points.
  static std::string ToAdministrator() { return "KARI NORDMANN\r\r"; }

  // A record's place in KW.USR is its number, so SYSOP must come first as 0 and `record` second as
  // 1. A change to the caller's own record fails the comparison too.
  std::string DoorFileWith(const DoorUser& record) const {
    return Bytes(EncodeDoorUser(NewDoorUser("SYSOP"))) + Bytes(EncodeDoorUser(record));
  }
  void ExpectFilesUnchanged() const {
    EXPECT_EQ(f.ReadFile("KW.USR"), doorBefore);
    EXPECT_EQ(f.ReadFile("KW.IDX"), indexBefore);
    EXPECT_EQ(f.ReadFile("KW.CMT"), "");
    EXPECT_EQ(f.ReadFile("USERS.DAT"), usersBefore);
  }
  // USERS.DAT and KW.IDX as laid out, KW.USR with Kari's record `record`,
  // KW.CMT `comments`.
  void ExpectFiles(const DoorUser& record, const std::vector<CommentRecord>& comments = {}) const {
    // Compares whole files, so an extra record or one changed byte fails. `comments` must be in
    // the order they were appended, since the links between them are positions in KW.CMT.
    EXPECT_EQ(f.ReadFile("KW.USR"), DoorFileWith(record));
    std::string commentFile;
    for (const CommentRecord& comment : comments)
      commentFile += Bytes(EncodeCommentRecord(comment));
    EXPECT_EQ(f.ReadFile("KW.CMT"), commentFile);
    EXPECT_EQ(f.ReadFile("KW.IDX"), indexBefore);
    EXPECT_EQ(f.ReadFile("USERS.DAT"), usersBefore);
  }

  DoorTestFixture f;
  DoorUser kari;
  std::string usersBefore;
  std::string indexBefore;
  std::string doorBefore;
};

TEST_F(EditUserTest, EmptyNameReturnsAtOnce) {
  Start();
  EXPECT_EQ(Edit("\r"), 0);
  EXPECT_EQ(Count(f.Sent(), "Updating: "), 0u);
  ExpectFilesUnchanged();
}

TEST_F(EditUserTest, UnknownNameAskedAgainWithTheNameFilledIn) {
  Start();
  // Enter sends the unknown name, Ctrl-Y empties the field that now offers it, and the second
  // Enter gives the blank answer that leaves.
  EXPECT_EQ(Edit("nobody\r" + std::string(kCtrlY) + "\r"), 0);
  const std::string notFound = ColouredLine(12, 14, 12, Cp865("■ User "), "NOBODY", " not found!");
  const size_t at = f.Sent().find(notFound);
  ASSERT_NE(at, std::string::npos) << f.Sent();
  EXPECT_NE(f.Sent().find("\r\n" + InputField(kNamePrompt, "NOBODY", 30), at), std::string::npos);
  EXPECT_EQ(f.run.lastUserName, "NOBODY");
  ExpectFilesUnchanged();
}

TEST_F(EditUserTest, BbsSysopIsRefused) {
  Start();
  EXPECT_EQ(Edit("sysop\r" + std::string(kCtrlY) + "\r"), 0);
  const std::string refused =
      ColouredLine(12, 14, 12, Cp865("■ Sorry, "), "BBS SysOps", " cannot be changed!");
  const size_t at = f.Sent().find(refused);
  ASSERT_NE(at, std::string::npos) << f.Sent();
  EXPECT_NE(f.Sent().find("\r\n" + InputField(kNamePrompt, "SYSOP", 30), at), std::string::npos);
  EXPECT_EQ(Count(f.Sent(), "Updating: "), 0u);
  ExpectFilesUnchanged();
}

// The record exists before any question is answered; answers the run never
// finished are lost.
TEST_F(EditUserTest, NewDoorRecordCreatedBeforeTheFirstQuestion) {
  Start();
  // The first Enter sends the name, the second declines extra points, and the administrator
  // question gets no key, so the run ends with 11.
  EXPECT_EQ(Edit("OLA\r\r"), 11) << "no answer to the administrator question";
  // The appended record carries the name as USERS.DAT spells it, Ola, not the OLA that was typed.
  EXPECT_EQ(f.ReadFile("KW.USR"), doorBefore + Bytes(EncodeDoorUser(NewDoorUser("Ola"))));
  const NameKey key = ComputeNameKey("OLA");
  // The index grows by two bytes for the new record, low byte of the key first, behind the entries
  // already there.
  const std::string keyBytes = {static_cast<char>(key & 0xFF), static_cast<char>(key >> 8)};
  EXPECT_EQ(f.ReadFile("KW.IDX"), indexBefore + keyBytes);
  EXPECT_NE(f.Sent().find(ColouredLine(11, 14, 11, "Updating: ", "Ola", "")), std::string::npos);
}

TEST_F(EditUserTest, EnterEverywhereKeepsANormalUser) {
  Start();
  // The three Enters keep administrator, status and immunity at N, and x closes. No date is asked
  // for, because neither a freeze nor an immunity holds.
  EXPECT_EQ(Edit(ToAdministrator() + "\r\r\rx"), 0);
  const std::string& sent = f.Sent();
  EXPECT_EQ(Count(sent, "Enter a comment"), 0u) << "no comment screen";
  for (const std::string& prompt : {
           HotKeyPrompt("Give extra points to this user [y] or [N]", 11),
           ColouredLine(10, 11, 10, "User defaults are shown in [", "UPPERCASE",
                        "] on the input line"),
           HotKeyPrompt("Is this user a Kestrowan administrator [y] or [N]", 11),
           ColouredLine(10, 14, 10, "[", "N", "]ormal user      - Standard user"),
           ColouredLine(10, 14, 10, "[", "F", "]rozen user      - Never change users access"),
           HotKeyPrompt("Enter user status [N] or [f]", 11),
           HotKeyPrompt("Does the user have access rule immunity [y] or [N]", 11),
           HotKeyPrompt("[That's all I need to know] Hit any key to exit", 14),
       }) {
    EXPECT_EQ(Count(sent, prompt), 1u) << prompt;
  }
  EXPECT_EQ(Count(sent, "YYMMDD"), 0u);
  ExpectFiles(kari);
  EXPECT_EQ(f.context.caller.doorNumber, 0) << "the caller's own record, as start-up found it";
  EXPECT_EQ(f.run.lastUserName, "KARI NORDMANN");
}

TEST_F(EditUserTest, NoAnswerToExtraPointsAsksAgain) {
  Start();
  // Everything comes from the caller, the first answer 90 seconds late.
  f.machine.line.Script("KARI NORDMANN\r");
  // 9000 hundredths are 90 seconds: past the first wait of 60, but before a second one runs out.
  // The question is therefore drawn twice, which gives the two headings counted below.
  f.machine.line.ScriptAt(f.machine.HundredthsSinceMidnight() + 9000, "\r");
  f.machine.line.Script("\r\r\rx");
  EXPECT_EQ(Edit(""), 0);
  EXPECT_EQ(Count(f.Sent(), ColouredLine(11, 14, 11, "Updating: ", kName, "")), 2u);
  ExpectFiles(kari);
}

TEST_F(EditUserTest, EmptyCommentWritesNothing) {
  Start();
  // After y, the five Enters are the empty comment, no to extra points when that question returns,
  // and the defaults for administrator, status and immunity.
  EXPECT_EQ(Edit("KARI NORDMANN\ry\r\r\r\r\rx"), 0);
  const std::string& sent = f.Sent();
  const size_t comment =
      sent.find(C(3) +
                "Enter a comment to describe to the user what the extra points are for,\r\n"
                "or enter a blank line to exit:\r\n\r\n");
  ASSERT_NE(comment, std::string::npos) << sent;
  EXPECT_NE(sent.find(ColouredLine(11, 14, 11, "Updating: ", kName, ""), comment),
            std::string::npos)
      << "back to the question";
  EXPECT_EQ(Count(sent, kPointsPrompt), 0u);
  ExpectFiles(kari);
}

struct PointsCase {
  const char* name;
  const char* answer;
  bool accepted;
  int32_t points;  // stored: the answer's, or the 5 typed after a refusal
};

class GiveExtraPointsTest : public EditUserTest,
                            public ::testing::WithParamInterface<PointsCase> {};

TEST_P(GiveExtraPointsTest, PointsWithinTheRange) {
  const PointsCase& c = GetParam();
  Start();
  // A refused answer brings the question back, so 5 is typed as the second one. After an accepted
  // answer the extra keys would spill into the questions that follow.
  const std::string points = std::string(c.answer) + "\r" + (c.accepted ? "" : "5\r");
  EXPECT_EQ(Edit("KARI NORDMANN\ryWell done\r" + points + "x\r\r\r\rx"), 0);
  EXPECT_EQ(Count(f.Sent(), kPointsPrompt), c.accepted ? 1u : 2u);
  EXPECT_NE(f.Sent().find("\r\n\r\n" + HotKeyPrompt("Saved! Hit any key to exit", 14)),
            std::string::npos);
  DoorUser linked = kari;
  // KW.CMT was empty, so the first comment becomes record 0 and the user's record must point to
  // it. The -1 in the comment marks the end of the chain.
  linked.firstComment = 0;
  ExpectFiles(linked, {{"Well done", c.points, -1}});
}

// -1000000 needs eight characters and the field takes seven, so it is
// typed in hex; typed in decimal, its eighth character is dropped.
const PointsCase kPointsCases[] = {
    {"Million", "1000000", false, 5},
    {"MinusMillion", "-$F4240", false, 5},
    {"EighthCharacterDropped", "-1000000", true, -100000},
    {"NotANumber", "abc", false, 5},
    {"Empty", "", false, 5},
    {"Highest", "999999", true, 999999},
    {"Lowest", "-999999", true, -999999},
    {"TakenAway", "-50", true, -50},
};

// Both limits are exclusive: 999999 and -999999 are stored, while 1000000 and -$F4240, which is
// -1000000 in hexadecimal, are asked again. An empty answer does not leave the question; it is
// refused like any other non-number.
INSTANTIATE_TEST_SUITE_P(Answers, GiveExtraPointsTest, ::testing::ValuesIn(kPointsCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The final write carries the link the first comment made, and the second
// comment goes at the end of the chain.
TEST_F(EditUserTest, TwoCommentsInOneVisit) {
  Start();
  // Each y opens a comment screen that takes a comment, its points and an x at the saved message.
  // The next Enter declines a third comment, and three more keep the defaults.
  EXPECT_EQ(Edit("KARI NORDMANN\ryFirst\r10\rxyThen\r-3\rx\r\r\r\rx"), 0);
  EXPECT_EQ(Count(f.Sent(), ColouredLine(11, 14, 11, "Updating: ", kName, "")), 3u);
  DoorUser linked = kari;
  linked.firstComment = 0;
  // First, at record 0, now links to 1, and Then closes the chain with -1. A final write from a
  // copy of the record made before the first comment would lose firstComment.
  ExpectFiles(linked, {{"First", 10, 1}, {"Then", -3, -1}});
}

TEST_F(EditUserTest, AdministratorKeptByEnterSkipsTheRest) {
  kari.isAdministrator = true;
  kari.isFrozen = true;
  kari.frozenUntil = "961231";
  Start();
  // Enter keeps the mark and x closes at once. The freeze is neither asked about nor cleared, so
  // the record must come out as it went in.
  EXPECT_EQ(Edit(ToAdministrator() + "\rx"), 0);
  EXPECT_EQ(Count(f.Sent(), HotKeyPrompt("Is this user a Kestrowan administrator [Y] or [n]", 11)),
            1u);
  EXPECT_EQ(Count(f.Sent(), "Enter user status"), 0u);
  EXPECT_EQ(Count(f.Sent(), "rule immunity"), 0u);
  EXPECT_NE(f.Sent().find("#\r\n\r\n" +
                          HotKeyPrompt("[That's all I need to know] Hit any key to exit", 14)),
            std::string::npos);
  ExpectFiles(kari);
}

TEST_F(EditUserTest, MadeAnAdministratorKeepsStatusAndImmunity) {
  kari.followsRules = false;
  kari.immunityUntil = "970101";
  Start();
  EXPECT_EQ(Edit(ToAdministrator() + "yx"), 0);
  DoorUser expected = kari;
  expected.isAdministrator = true;
  ExpectFiles(expected);
}

TEST_F(EditUserTest, AdministratorMarkTakenAway) {
  kari.isAdministrator = true;
  Start();
  EXPECT_EQ(Edit(ToAdministrator() + "n\r\rx"), 0);
  EXPECT_EQ(Count(f.Sent(), HotKeyPrompt("Enter user status [N] or [f]", 11)), 1u);
  DoorUser expected = kari;
  expected.isAdministrator = false;
  ExpectFiles(expected);
}

TEST_F(EditUserTest, FrozenAndImmuneKeptByEnter) {
  kari.isFrozen = true;
  kari.frozenUntil = "961231";
  kari.followsRules = false;
  kari.immunityUntil = "970101";
  Start();
  // The Enters answer administrator, status, immunity, immunity date and frozen date, in that
  // order: both settings are asked before either date, and the immunity date comes first.
  EXPECT_EQ(Edit(ToAdministrator() + "\r\r\r\r\rx"), 0);
  const std::string& sent = f.Sent();
  EXPECT_EQ(Count(sent, HotKeyPrompt("Enter user status [n] or [F]", 11)), 1u);
  EXPECT_EQ(Count(sent, HotKeyPrompt("Does the user have access rule immunity [Y] or [n]", 11)),
            1u);
  const size_t immunity = sent.find("\r\n\r\n" + InputField(kImmunityPrompt, "970101", 6));
  const size_t frozen = sent.find("\r\n\r\n" + InputField(kFrozenPrompt, "961231", 6));
  ASSERT_NE(immunity, std::string::npos) << sent;
  ASSERT_NE(frozen, std::string::npos) << sent;
  EXPECT_LT(immunity, frozen);
  ExpectFiles(kari);
}

TEST_F(EditUserTest, StatusFrozenAsksForTheDate) {
  Start();
  // f is taken without Enter, so the Enter after it keeps immunity at N. Then comes the frozen
  // date, where Ctrl-Y clears the offered 000000 before the new one is typed.
  EXPECT_EQ(Edit(ToAdministrator() + "\rf\r" + std::string(kCtrlY) + "970315\rx"), 0);
  EXPECT_NE(f.Sent().find("\r\n\r\n" + InputField(kFrozenPrompt, "000000", 6)), std::string::npos)
      << "the never-mark offered";
  EXPECT_EQ(Count(f.Sent(), kImmunityPrompt), 0u);
  DoorUser expected = kari;
  expected.isFrozen = true;
  expected.frozenUntil = "970315";
  ExpectFiles(expected);
}

TEST_F(EditUserTest, NormalAndNoImmunityEndBoth) {
  kari.isFrozen = true;
  kari.frozenUntil = "961231";
  kari.followsRules = false;
  kari.immunityUntil = "970101";
  Start();
  EXPECT_EQ(Edit(ToAdministrator() + "\rNNx"), 0);
  EXPECT_EQ(Count(f.Sent(), "YYMMDD"), 0u);
  DoorUser expected = kari;
  expected.isFrozen = false;
  // The field is the reverse of the question: answering N to immunity stores true here.
  expected.followsRules = true;
  ExpectFiles(expected);  // the dates stay as they were
}

struct DateCase {
  const char* name;
  const char* answer;
  const char* stored;  // the stored "970101" again when refused
};

class EndDateTest : public EditUserTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(EndDateTest, ImmunityDate) {
  const DateCase& c = GetParam();
  kari.followsRules = false;
  kari.immunityUntil = "970101";
  Start();
  // Accepted answers are stored exactly as typed, so a stored value that differs from the answer
  // means it was turned down.
  const bool refused = std::string(c.stored) != c.answer;
  // A refused answer is asked again with the stored date, which Enter takes.
  EXPECT_EQ(Edit(ToAdministrator() + "\r\r\r" + std::string(kCtrlY) + c.answer + "\r" +
                 (refused ? "\r" : "") + "x"),
            0);
  EXPECT_EQ(Count(f.Sent(), InputField(kImmunityPrompt, "970101", 6)), refused ? 2u : 1u);
  DoorUser expected = kari;
  expected.immunityUntil = c.stored;
  ExpectFiles(expected);
}

// 991230 is accepted and 991231 is not, so the upper limit is exclusive. 0 passes as a number and
// is stored as that one character, not padded to 000000.
INSTANTIATE_TEST_SUITE_P(Answers, EndDateTest,
                         ::testing::Values(DateCase{"LastDayOf99", "991231", "970101"},
                                           DateCase{"AllNines", "999999", "970101"},
                                           DateCase{"Negative", "-1", "970101"},
                                           DateCase{"NotANumber", "97jan", "970101"},
                                           DateCase{"Empty", "", "970101"},
                                           DateCase{"Latest", "991230", "991230"},
                                           DateCase{"Never", "000000", "000000"},
                                           DateCase{"ZeroKeptAsTyped", "0", "0"}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(EditUserTest, ImmunityGivenToANormalUser) {
  Start();
  EXPECT_EQ(Edit(ToAdministrator() + "\r\ry" + std::string(kCtrlY) + "961130\rx"), 0);
  EXPECT_NE(f.Sent().find("\r\n\r\n" + InputField(kImmunityPrompt, "000000", 6)),
            std::string::npos);
  DoorUser expected = kari;
  expected.followsRules = false;
  expected.immunityUntil = "961130";
  ExpectFiles(expected);
}

TEST_F(EditUserTest, NoKeyAtTheClosingPromptTimesOut) {
  Start();
  // Without a last x the run ends with 11, yet the immunity is in KW.USR. Moving the write behind
  // the closing prompt would lose the answers here.
  EXPECT_EQ(Edit(ToAdministrator() + "\r\ry" + std::string(kCtrlY) + "961130\r"), 11);
  DoorUser expected = kari;
  expected.followsRules = false;
  expected.immunityUntil = "961130";
  ExpectFiles(expected);  // written before the closing prompt
}

// The last name of either administrator screen fills the field of the next.
TEST_F(EditUserTest, EnterAcceptsTheNameLastViewed) {
  Start();
  f.machine.console.PushKeys("KARI NORDMANN\rQ");
  ASSERT_EQ(DoorTestFixture::ExitCodeOf([&] { ViewUserInfo(f.context); }), 0);
  f.ClearSent();
  // The first Enter accepts the offered name; the other four decline extra points and keep the
  // three defaults.
  EXPECT_EQ(Edit("\r\r\r\r\rx"), 0);
  EXPECT_NE(f.Sent().find(InputField(kNamePrompt, "KARI NORDMANN", 30)), std::string::npos);
  EXPECT_EQ(Count(f.Sent(), ColouredLine(11, 14, 11, "Updating: ", kName, "")), 1u);
  ExpectFiles(kari);
}

}  // namespace
}  // namespace kw
