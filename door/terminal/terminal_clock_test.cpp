/*
 * Checks the clock readings, the midnight rule and the waits built on it against a simulated DOS
 * clock. Tables of cases cover the conversions and the rule by itself; the waits then start
 * shortly before midnight and must end after their own length, not a day later. The last group
 * runs Delay with keys waiting or arriving, and shows that it sleeps its full time and leaves them
 * unread.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/terminal/key_set.h"
#include "door/terminal/terminal.h"
#include "door/terminal/terminal_test_fixture.h"

namespace kw::terminal_test {
namespace {

using TerminalClockTest = TerminalTest;

struct ReadingCase {
  int hour, minute, second, hundredths;
  int32_t seconds;
  int32_t hundredthsSinceMidnight;
  const char* clockText;
};

class ClockReadingTest : public TerminalTest, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(ClockReadingTest, ReadsTheDosClock) {
  const ReadingCase& c = GetParam();
  SetTime(c.hour, c.minute, c.second, c.hundredths);
  EXPECT_EQ(terminal.SecondsSinceMidnight(), c.seconds);
  EXPECT_EQ(terminal.HundredthsSinceMidnight(), c.hundredthsSinceMidnight);
  EXPECT_EQ(terminal.ClockText(), c.clockText);
}

// 09:05 needs both leading zeros, and 9 * 3600 + 5 * 60 + 7 gives its 32707 seconds. The last case
// is the highest reading of a day, one hundredth below kHundredthsPerDay.
INSTANTIATE_TEST_SUITE_P(Times, ClockReadingTest,
                         ::testing::Values(ReadingCase{0, 0, 0, 0, 0, 0, "00:00"},
                                           ReadingCase{9, 5, 7, 42, 32707, 3270742, "09:05"},
                                           ReadingCase{10, 10, 0, 0, 36600, 3660000, "10:10"},
                                           ReadingCase{23, 59, 59, 99, 86399, 8639999, "23:59"}));

TEST_F(TerminalClockTest, TodayIsSixDigitsOfTheDosDate) {
  platform::DateTime time;
  time.year = 1996;
  time.month = 6;
  time.day = 15;
  machine.clock.Set(time);
  EXPECT_EQ(terminal.TodayYymmdd(), "960615");
  // A year after 2000 still gives two digits, and the leading zeros of year, month and day must
  // all survive.
  time.year = 2005;
  time.month = 1;
  time.day = 2;
  machine.clock.Set(time);
  EXPECT_EQ(terminal.TodayYymmdd(), "050102");
}

struct MidnightCase {
  int32_t start, now, day, corrected;
};

// A wait stores the lowered start and passes it in again on its next pass. A negative start lies
// below every later reading, so the day is taken off once and not again.
TEST(MidnightRuleTest, LowersTheStartByADayOnlyWhenTheReadingIsBelowIt) {
  const MidnightCase cases[] = {
      {86390, 10, kSecondsPerDay, -10},       // 23:59:50 -> 00:00:10: 20 s
      {100, 100, kSecondsPerDay, 100},        // same reading
      {100, 400, kSecondsPerDay, 100},        // ordinary wait
      {-10, 5, kSecondsPerDay, -10},          // already lowered: stays
      {8639950, 50, kHundredthsPerDay, -50},  // 23:59:59.50 -> 00:00:00.50
      {0, 8639999, kHundredthsPerDay, 0},
  };
  for (const MidnightCase& c : cases) {
    EXPECT_EQ(ApplyMidnightRule(c.start, c.now, c.day), c.corrected) << c.start << " " << c.now;
  }
}

// --- Waits across midnight ---

TEST_F(TerminalClockTest, AHotKeyWaitFrom235950MeasuresTwentySecondsToMidnightPlusTen) {
  SetTime(23, 59, 50);
  run.ansiMode = false;
  EXPECT_EQ(terminal.PromptHotKey("?", KeySet::Of("x"), 3, 11, 20), 0);
  // Ends at the first pass reading 00:00:10 or later, not a day later.
  const int32_t now = terminal.SecondsSinceMidnight();
  // The lower bound shows that midnight did not end the wait early. The upper one leaves room for
  // the last pass, which still pauses after its reading.
  EXPECT_GE(now, 10);
  EXPECT_LT(now, 13);
  // The countdown before this one also has two digits, as in "11): ", so five backspaces erase it.
  EXPECT_NE(machine.console.written().find("\b\b\b\b\b10): "), std::string::npos)
      << "ten seconds left at midnight";
}

TEST_F(TerminalClockTest, WaitForKeyTimesOutThreeHundredSecondsAcrossMidnight) {
  SetTime(23, 58, 0);
  EXPECT_EQ(ExitCodeOf([&] { terminal.WaitForKey(); }), 11);
  const int32_t now = terminal.SecondsSinceMidnight();
  // The start of 86280 becomes -120 at midnight, so 300 seconds have passed when the clock reads
  // 180.
  EXPECT_GE(now, 180);
  EXPECT_LT(now, 182);
}

TEST_F(TerminalClockTest, PauseAcrossMidnightEndsOnTime) {
  SetTime(23, 59, 59, 50);
  terminal.Pause(2, 100);
  const int32_t now = terminal.HundredthsSinceMidnight();
  // The start becomes -50, so the reading of 50 completes the 100 hundredths. Pause idles after
  // that reading, hence a range here and not one value.
  EXPECT_GE(now, 50);
  EXPECT_LT(now, 80);
}

TEST_F(TerminalClockTest, DelayAcrossMidnightEndsOnTime) {
  SetTime(23, 59, 59, 50);
  terminal.Delay(100);
  // Delay returns straight from the reading that completes its time, without idling again, so the
  // end is exact.
  EXPECT_EQ(terminal.HundredthsSinceMidnight(), 50);
}

// --- Delay: the pause between share retries ---

struct DelayCase {
  const char* name;
  bool localKey;     // a key on the keyboard before the delay
  bool callerByte;   // a byte from the caller before the delay
  int callerByteAt;  // hundredths into the delay a byte arrives; -1: none
};

class DelayTest : public TerminalTest, public ::testing::WithParamInterface<DelayCase> {};

// Whatever waits, the delay takes its whole time, in slept slices only (one
// clock step each), and every key is still there after it.
TEST_P(DelayTest, WaitsItsTimeAndLeavesEveryKeyWaiting) {
  const DelayCase& c = GetParam();
  SetTime(12, 0, 0);
  GoRemote();
  std::string expected;
  if (c.localKey) {
    machine.console.PushKeys("L");
    // `expected` grows in reading order: GetKey empties the keyboard before it turns to the
    // caller, so the case with both must give "Lr".
    expected += 'L';
  }
  if (c.callerByte) {
    machine.line.Script("r");
    pc.ReleaseTimeSlice();
    expected += 'r';
  }
  const int32_t start = Hundredths();
  if (c.callerByteAt >= 0) {
    machine.line.ScriptAt(start + c.callerByteAt, "c");
    expected += 'c';
  }
  // Taken after the release that brings in the caller's byte, so that only releases made by Delay
  // itself would show.
  const int releasesBefore = pc.releases;

  terminal.Delay(1000);

  EXPECT_EQ(Hundredths() - start, 1000);
  EXPECT_EQ(pc.sleeps, 1000 / platform::sim::SimClock::kDefaultStep);
  EXPECT_EQ(pc.sleepFor.front(), 1000) << "each sleep is told the time left";
  // Each sleep moves the clock one step, so the times told fall from 1000 by a step at a time and
  // the last is a single step.
  EXPECT_EQ(pc.sleepFor.back(), platform::sim::SimClock::kDefaultStep);
  EXPECT_EQ(pc.releases, releasesBefore) << "no release, which input would cut short";
  std::string keys;
  while (terminal.KeyWaiting()) keys += static_cast<char>(terminal.GetKey());
  EXPECT_EQ(keys, expected);
}

// In the "arriving" case the byte comes 300 hundredths into the 1000, so a delay that stopped for
// input would measure far too little.
INSTANTIATE_TEST_SUITE_P(Keys, DelayTest,
                         ::testing::Values(DelayCase{"none", false, false, -1},
                                           DelayCase{"local", true, false, -1},
                                           DelayCase{"caller", false, true, -1},
                                           DelayCase{"both", true, true, -1},
                                           DelayCase{"arriving", false, false, 300}),
                         CaseName());

}  // namespace
}  // namespace kw::terminal_test
