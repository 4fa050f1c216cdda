/*
 * Checks the clock's arithmetic by setting a time, moving it on and comparing the whole DateTime,
 * first with Advance over a table of carries and then with Tick under different steps. PrintTo
 * makes a failed comparison show readable dates.
 */
#include "platform/sim/sim_clock.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kw::platform {

// Internal linkage: other test files may print DateTime their own way.
static void PrintTo(const DateTime& t, std::ostream* out) {
  *out << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
       << t.second << "." << t.hundredths;
}

namespace sim {
namespace {

DateTime At(int year, int month, int day, int hour, int minute, int second, int hundredths) {
  return DateTime{year, month, day, hour, minute, second, hundredths};
}

struct AdvanceCase {
  DateTime from;
  int64_t hundredths;
  DateTime expected;
};

TEST(SimClock, AdvanceCarriesThroughEveryField) {
  // The year-long row needs its LL: 366 * 8640000 is 3162240000, more than a 32-bit int holds. The
  // last row borrows through a leap day: 5 hundredths less 10 is 5 before midnight, which is 29
  // February at 59.95 seconds.
  const AdvanceCase cases[] = {
      {At(1996, 6, 15, 12, 0, 0, 0), 0, At(1996, 6, 15, 12, 0, 0, 0)},
      {At(1996, 6, 15, 12, 0, 0, 95), 10, At(1996, 6, 15, 12, 0, 1, 5)},
      {At(1996, 6, 15, 12, 0, 59, 99), 1, At(1996, 6, 15, 12, 1, 0, 0)},
      {At(1996, 6, 15, 12, 59, 59, 99), 1, At(1996, 6, 15, 13, 0, 0, 0)},
      {At(1996, 6, 15, 23, 59, 59, 99), 1, At(1996, 6, 16, 0, 0, 0, 0)},
      {At(1996, 6, 30, 23, 59, 59, 90), 10, At(1996, 7, 1, 0, 0, 0, 0)},
      {At(1996, 12, 31, 23, 59, 59, 99), 1, At(1997, 1, 1, 0, 0, 0, 0)},
      {At(1996, 2, 28, 23, 59, 59, 99), 1, At(1996, 2, 29, 0, 0, 0, 0)},  // leap year
      {At(1997, 2, 28, 23, 59, 59, 99), 1, At(1997, 3, 1, 0, 0, 0, 0)},
      {At(1900, 2, 28, 23, 59, 59, 99), 1, At(1900, 3, 1, 0, 0, 0, 0)},   // no leap day
      {At(2000, 2, 28, 23, 59, 59, 99), 1, At(2000, 2, 29, 0, 0, 0, 0)},  // but in 2000
      {At(1996, 6, 15, 23, 58, 0, 0), 300 * 100, At(1996, 6, 16, 0, 3, 0, 0)},
      {At(1996, 1, 1, 0, 0, 0, 0), 366LL * 8640000, At(1997, 1, 1, 0, 0, 0, 0)},
      {At(1997, 1, 1, 0, 0, 0, 0), -1, At(1996, 12, 31, 23, 59, 59, 99)},
      {At(1996, 3, 1, 0, 0, 0, 5), -10, At(1996, 2, 29, 23, 59, 59, 95)},
  };
  for (const AdvanceCase& c : cases) {
    // A new clock for each row, so that one row's error cannot carry into the next.
    SimClock clock;
    clock.Set(c.from);
    clock.Advance(c.hundredths);
    EXPECT_EQ(clock.Now(), c.expected) << "by " << c.hundredths;
  }
}

TEST(SimClock, TickAdvancesByTheStep) {
  SimClock clock;
  clock.Set(At(1996, 6, 15, 23, 59, 59, 80));
  EXPECT_EQ(clock.Step(), 10) << "10 hundredths a release";
  clock.Tick();
  EXPECT_EQ(clock.Now(), At(1996, 6, 15, 23, 59, 59, 90));
  clock.Tick();
  clock.Tick();
  // Two ticks from .90 make 110 hundredths: one second carried, which passes midnight, and 10 left
  // over.
  EXPECT_EQ(clock.Now(), At(1996, 6, 16, 0, 0, 0, 10));
  // 6000 hundredths, so one release moves the clock a full minute.
  clock.SetStep(100 * 60);
  clock.Tick();
  EXPECT_EQ(clock.Now(), At(1996, 6, 16, 0, 1, 0, 10));
  clock.SetStep(0);
  clock.Tick();
  EXPECT_EQ(clock.Now(), At(1996, 6, 16, 0, 1, 0, 10));
}

TEST(SimClock, StartsAtTheDosEpoch) { EXPECT_EQ(SimClock().Now(), At(1980, 1, 1, 0, 0, 0, 0)); }

}  // namespace
}  // namespace sim
}  // namespace kw::platform
