/*
 * Checks the date, download-rule, points and time-table functions at the values where their
 * answers change. Most tests walk a table of named cases and print the case when an expectation
 * fails. The download-rule tests start from a caller who meets every rule with nothing to spare,
 * then alter that caller or the configuration and look at which rules fail. The points and
 * time-step tests go to both ends of the 32-bit range, where narrow arithmetic would overflow.
 */
#include "door/engine/access_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "testsupport/mbbs_fixture.h"

namespace kw {
namespace {

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

// ---- End dates ----------------------------------------------------------

struct CompareCase {
  const char* a;
  const char* b;
  int expected;  // sign only
};

TEST(DateTextTest, ComparesByteByByteAndAPrefixIsSmaller) {
  const CompareCase cases[] = {
      {"961231", "961231", 0},
      {"961230", "961231", -1},
      {"970101", "961231", 1},
      {"0", "961231", -1},  // a short date lies before every six-character date
      {"96", "961231", -1},
      {"961231", "9612", 1},
      {"", "000000", -1},
      {"", "", 0},
      {"\x90", "9", 1},  // above 127: after the digits, never negative
      {"96123\xFF", "961239", 1},
      {"A", "9", 1},
  };
  // Each pair is compared in both directions, so a row exercises both outcomes of a byte or length
  // difference. In the row with "\x90" the byte is 144 and '9' is 57; read as a signed char it
  // would be -112 and sort first.
  for (const CompareCase& c : cases) {
    const int result = CompareDateTexts(c.a, c.b);
    // Reduces the result to -1, 0 or 1, because callers of CompareDateTexts may rely on its sign
    // alone.
    EXPECT_EQ((result > 0) - (result < 0), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
    const int reverse = CompareDateTexts(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
  }
}

TEST(DateTextTest, AnEndDateHoldsThroughItsWholeDay) {
  EXPECT_FALSE(DateHasPassed("961231", "961231")) << "the end date itself";
  EXPECT_FALSE(DateHasPassed("961230", "961231"));
  EXPECT_TRUE(DateHasPassed("970101", "961231")) << "the day after";
  // The first byte decides: '9' sorts after '0', so the differing lengths are not reached. With
  // the empty text below there is no common byte, and the longer text is the greater.
  EXPECT_TRUE(DateHasPassed("961222", "0")) << "a short date has always passed";
  EXPECT_TRUE(DateHasPassed("000101", "")) << "so has an empty one";
  // "000000" is only a mark; it is the caller's job to test it first.
  EXPECT_TRUE(DateHasPassed("961231", "000000"));
}

TEST(DateTextTest, OnlySixZerosMeanNoEndDate) {
  EXPECT_TRUE(IsNoEndDate("000000"));
  // Several of these would equal zero if read as numbers. The mark is matched as a text, so a
  // different length, a leading space or one other digit makes it an ordinary date.
  for (const char* date : {"0", "00000", "0000000", "", "000001", " 00000"}) {
    EXPECT_FALSE(IsNoEndDate(date)) << '"' << date << '"';
  }
}

TEST(DateTextTest, ShowsTheStoredDateAsDayMonthYear) {
  const std::pair<const char*, const char*> cases[] = {
      {"961231", "31.12.96"}, {"000000", "00.00.00"},  {"0", "..0"},
      {"9612", ".12.96"},     {"96123", "3.12.96"},    {"", ".."},
      {"96", "..96"},         {"9612311", "31.12.96"},  // nothing past the sixth
  };
  // Short texts lose their later parts first: "96123" gives "3" from position 5, then "12" and
  // "96", while "96" has nothing at positions 3 or 5 and keeps just its dots.
  for (const auto& [stored, shown] : cases) {
    EXPECT_EQ(DisplayDate(stored), shown) << '"' << stored << '"';
  }
}

// ---- Exempt callers -----------------------------------------------------

TEST(ExemptTest, SysopFlagOrAdministratorMark) {
  BbsUser bbsUser = testsupport::MakeBbsUser("KARI");
  DoorUser doorUser = NewDoorUser("KARI");
  EXPECT_FALSE(IsExempt(bbsUser, doorUser));
  // Sets every bit of the byte except afSysop, so a check for any nonzero flags would be caught
  // here.
  bbsUser.setAccessFlags(0xFF & ~afSysop);
  EXPECT_FALSE(IsExempt(bbsUser, doorUser)) << "no other flag counts";
  bbsUser.SetFlag(afSysop, true);
  EXPECT_TRUE(IsExempt(bbsUser, doorUser));
  // The flags are cleared first, so that the administrator mark alone has to make the user exempt.
  bbsUser.setAccessFlags(0);
  doorUser.isAdministrator = true;
  EXPECT_TRUE(IsExempt(bbsUser, doorUser));
}

// ---- The six download rules ---------------------------------------------

// A caller who meets every rule under a configuration that uses them all.
struct RuleScene {
  // The counters sit exactly on their minimums: 10 * 1024 bytes is 10 KB, 5 messages are written,
  // and 15 read plus 5 dumped make 20. Taking one away from any of them fails its rule. The resumè
  // flag, address length and call dates stay as MakeBbsUser sets them, and the tests depend on
  // those values meeting their rules.
  RuleScene() : user(testsupport::MakeBbsUser("KARI")) {
    config.resumeRequired = true;
    config.firstDayDownloads = false;
    config.addressRequired = true;
    config.minUploadKb = 10;
    config.minMessagesWritten = 5;
    config.minMessagesReadDumped = 20;
    user.setBytesUploaded(10 * 1024);
    user.setMessagesWritten(5);
    user.setMessagesRead(15);
    user.setMessagesDumped(5);
  }
  BbsUser user;
  DoorConfig config;
};

struct RuleCase {
  const char* name;
  DownloadRule rule;
  // Applied to a fresh RuleScene. It may alter the user, the configuration or both, but must leave
  // the other five rules met, since the test checks them too.
  std::function<void(RuleScene&)> change;
  bool fails;
};

// Rows for one rule stand on both sides of its limit where it has one. The address of 200 is there
// because a length read as a signed byte would be -56 and fall below 4.
const RuleCase kRuleCases[] = {
    {"resumè missing", drResume, [](RuleScene& s) { s.user.setResumeFlag(0); }, true},
    {"resumè written", drResume, [](RuleScene& s) { s.user.setResumeFlag(0x100); }, false},
    {"resumè not required", drResume,
     [](RuleScene& s) {
       // The switch goes off while the resumè is missing, so nothing but the switch can make the
       // rule pass. The rows that allow first-day downloads or drop the address requirement are
       // built the same way.
       s.config.resumeRequired = false;
       s.user.setResumeFlag(0);
     },
     false},
    {"first day", drFirstDay, [](RuleScene& s) { s.user.setCallDate2(s.user.callDate1()); }, true},
    {"last byte differs", drFirstDay,
     [](RuleScene& s) {
       // The dates differ in their last part alone, 3 against 2, so a comparison that stopped
       // earlier would take this for a first day.
       s.user.setCallDate2({96, 5, 3});
       s.user.setCallDate1({96, 5, 2});
     },
     false},
    {"first day allowed", drFirstDay,
     [](RuleScene& s) {
       s.config.firstDayDownloads = true;
       s.user.setCallDate2(s.user.callDate1());
     },
     false},
    {"address of 3", drAddress, [](RuleScene& s) { s.user.setAddressLength(3); }, true},
    {"address of 4", drAddress, [](RuleScene& s) { s.user.setAddressLength(4); }, false},
    {"address of 200", drAddress, [](RuleScene& s) { s.user.setAddressLength(200); }, false},
    {"address not required", drAddress,
     [](RuleScene& s) {
       s.config.addressRequired = false;
       s.user.setAddressLength(0);
     },
     false},
    {"one byte short of 10 KB", drUpload,
     [](RuleScene& s) { s.user.setBytesUploaded(10 * 1024 - 1); }, true},
    {"10 KB", drUpload, [](RuleScene& s) { s.user.setBytesUploaded(10 * 1024); }, false},
    {"negative minimum widened", drUpload,
     [](RuleScene& s) {
       // -2048 / 1024 is -2, which is below -1, so a negative minimum can still be failed.
       s.config.minUploadKb = -1;
       s.user.setBytesUploaded(-2048);
     },
     true},
    {"truncated toward zero", drUpload,
     [](RuleScene& s) {
       // -1023 / 1024 truncates to 0, which is not below 0. Rounding down would give -1 and fail
       // the rule.
       s.config.minUploadKb = 0;
       s.user.setBytesUploaded(-1023);  // 0 KB, not -1
     },
     false},
    {"4 of 5 messages", drMessagesWritten, [](RuleScene& s) { s.user.setMessagesWritten(4); },
     true},
    {"5 of 5 messages", drMessagesWritten, [](RuleScene& s) { s.user.setMessagesWritten(5); },
     false},
    {"19 of 20 read and dumped", drMessagesReadDumped,
     [](RuleScene& s) { s.user.setMessagesDumped(4); }, true},
    {"20 of 20 read and dumped", drMessagesReadDumped,
     [](RuleScene& s) { s.user.setMessagesDumped(5); }, false},
    {"sum beyond 32 bits", drMessagesReadDumped,
     [](RuleScene& s) {
       // The true sum is 4294967294. Wrapped to 32 bits it would be -2, below the minimum of 20,
       // and the most active reader would be refused.
       s.user.setMessagesRead(kMax32);
       s.user.setMessagesDumped(kMax32);
     },
     false},
    {"minimums of 0", drMessagesReadDumped,
     [](RuleScene& s) {
       s.config.minMessagesReadDumped = 0;
       s.user.setMessagesRead(0);
       s.user.setMessagesDumped(0);
     },
     false},
};

TEST(DownloadRuleTest, EachRuleAtItsEdges) {
  for (const RuleCase& c : kRuleCases) {
    // Built anew for each case, so that one case's change cannot carry over into the next.
    RuleScene scene;
    c.change(scene);
    EXPECT_EQ(FailsDownloadRule(c.rule, scene.user, scene.config), c.fails) << c.name;
    // The change touches its own rule only.
    for (int k = 0; k < kDownloadRuleCount; ++k) {
      const auto other = static_cast<DownloadRule>(k);
      if (other == c.rule) continue;
      EXPECT_FALSE(FailsDownloadRule(other, scene.user, scene.config)) << c.name << ", rule " << k;
    }
  }
}

TEST(DownloadRuleTest, ListsEveryFailedRuleInOrder) {
  RuleScene scene;
  // The unchanged scene must fail nothing; otherwise the lists expected below would hold rules
  // that the test did not break.
  EXPECT_TRUE(FailedDownloadRules(scene.user, scene.config).empty());

  // The rules are broken in the reverse of their order, so the expected list shows that the order
  // comes from the rule table and not from the changes.
  scene.user.setMessagesWritten(0);
  scene.user.setCallDate2(scene.user.callDate1());
  scene.user.setResumeFlag(0);
  EXPECT_EQ(FailedDownloadRules(scene.user, scene.config),
            (DownloadRuleList{drResume, drFirstDay, drMessagesWritten}));

  // These add to the three failures above, which fills the list to its full capacity of six.
  scene.user.setAddressLength(0);
  scene.user.setBytesUploaded(0);
  scene.user.setMessagesRead(0);
  scene.user.setMessagesDumped(0);
  EXPECT_EQ(FailedDownloadRules(scene.user, scene.config),
            (DownloadRuleList{drResume, drFirstDay, drAddress, drUpload, drMessagesWritten,
                              drMessagesReadDumped}));
}

TEST(DownloadRuleTest, ResumeCommandFollowsTheLanguage) {
  BbsUser user;
  const std::pair<uint8_t, const char*> cases[] = {
      {'N', "G ENDRE"}, {'Y', "G ENDRE"}, {'n', "Q EDIT"},  {'y', "Q EDIT"},
      {'E', "Q EDIT"},  {0, "Q EDIT"},    {0xFF, "Q EDIT"},
  };
  for (const auto& [language, command] : cases) {
    user.setLanguageCode(language);
    // Widened to int because a uint8_t would be streamed as a character, unreadable for 0 and
    // 0xFF.
    EXPECT_EQ(ResumeCommand(user), command) << int{language};
  }
}

// ---- Points thresholds ---------------------------------------------------

TEST(PointsTest, EqualIsEnoughAndTheShortfallNeverWraps) {
  EXPECT_TRUE(HasEnoughPoints(100, 100));
  EXPECT_FALSE(HasEnoughPoints(99, 100));
  // HasEnoughPoints gives RuleNotUsed no special meaning: -9999 passes just because it is greater
  // than -10000. Whether a threshold is in use is a separate question, answered by RuleUsed.
  EXPECT_TRUE(HasEnoughPoints(-9999, RuleNotUsed));
  EXPECT_FALSE(HasEnoughPoints(kMin32, -32768));

  EXPECT_EQ(PointsNeeded(100, 99), 1);
  EXPECT_EQ(PointsNeeded(-5, -10), 5);
  // The shortfall is larger than an int16_t can hold, although the threshold is one.
  EXPECT_EQ(PointsNeeded(32767, -100), 32867);
  // 100 - kMin32 is 2147483748, 101 above the largest int32_t. It is worked out in 64 bits and
  // then held at the limit.
  EXPECT_EQ(PointsNeeded(100, kMin32), kMax32) << "held at the top of the range";
  EXPECT_EQ(PointsNeeded(-32768, kMax32), kMin32) << "and at its bottom";

  EXPECT_FALSE(RuleUsed(-10000));
  EXPECT_TRUE(RuleUsed(-9999));
  EXPECT_TRUE(RuleUsed(0));
}

// ---- Time tables ------------------------------------------------------------

TimeTable Table(int16_t first, int16_t second, int16_t third, int16_t fourth) {
  // Indexes run from 1 to 4, as the steps are numbered.
  TimeTable table;
  table[1] = first;
  table[2] = second;
  table[3] = third;
  table[4] = fourth;
  return table;
}

struct StepCase {
  const char* name;
  TimeTable points;
  int32_t total;
  int step;
};

TEST(TimeTableTest, HighestStepWhoseThresholdTheTotalExceeds) {
  const TimeTable ascending = Table(0, 100, 200, 300);
  const StepCase cases[] = {
      {"equal to step 4's", ascending, 300, 3},
      {"one more than step 4's", ascending, 301, 4},
      {"equal to step 3's", ascending, 200, 2},
      {"above step 3's", ascending, 201, 3},
      {"equal to step 2's", ascending, 100, 1},
      {"above step 2's", ascending, 101, 2},
      {"far below", ascending, kMin32, 1},
      {"far above", ascending, kMax32, 4},
      {"out of order", Table(0, 10, 500, 50), 60, 4},
      {"out of order, below step 4's", Table(0, 10, 500, 50), 40, 2},
      {"all equal, on them", Table(100, 100, 100, 100), 100, 1},
      {"all equal, above", Table(100, 100, 100, 100), 101, 4},
      {"step 1's threshold plays no part", Table(32767, -5, 100, 200), 0, 2},
      {"negative thresholds widened", Table(0, -20, -10, -1), -5, 3},
  };
  // Steps are tried from 4 down. With thresholds 10, 500 and 50 for steps 2 to 4, a total of 60
  // exceeds 50 and gets step 4 at once, although it is far below step 3's 500. A total of 40
  // exceeds neither 50 nor 500 and falls to step 2.
  for (const StepCase& c : cases) {
    EXPECT_EQ(TimeStep(c.total, c.points), c.step) << c.name;
  }
}

TEST(TimeTableTest, TheLimitIsTheStepsMinutes) {
  const TimeTable minutes = Table(30, 45, 60, 90);
  const TimeTable points = Table(0, 100, 200, 300);
  // The totals lie between thresholds, so what is tested is that the chosen step indexes the
  // minutes table: 150 exceeds 100 but not 200, giving step 2 and 45 minutes.
  EXPECT_EQ(TimeLimitFor(0, minutes, points), 30);
  EXPECT_EQ(TimeLimitFor(150, minutes, points), 45);
  EXPECT_EQ(TimeLimitFor(250, minutes, points), 60);
  EXPECT_EQ(TimeLimitFor(350, minutes, points), 90);
}

}  // namespace
}  // namespace kw
