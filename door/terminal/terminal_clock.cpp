/*
 * Reads the DOS clock for the terminal's waits and displays. Delay and HundredthsUntil pass their
 * start through ApplyMidnightRule before subtracting, because the clock starts again from 0 at
 * midnight.
 */
#include <algorithm>

#include "common/text.h"
#include "door/terminal/terminal.h"

namespace kw {

namespace {

Text TwoDigits(int value) {
  Text digits = NumToText(value);
  if (value < 10) digits.insert(0, "0");
  return digits;
}

}  // namespace

int32_t Terminal::SecondsSinceMidnight() { return kw::SecondsSinceMidnight(dos_.Now()); }

int32_t Terminal::HundredthsSinceMidnight() { return kw::HundredthsSinceMidnight(dos_.Now()); }

void Terminal::Delay(int hundredths) {
  int32_t start = HundredthsSinceMidnight();
  for (;;) {
    const int32_t now = HundredthsSinceMidnight();
    start = ApplyMidnightRule(start, now, kHundredthsPerDay);
    if (now - start >= hundredths) return;
    // Sleeps at most the time left; the loop then reads the clock again, since a slice may end
    // sooner.
    pc_.SleepTimeSlice(hundredths - (now - start));
  }
}

int32_t Terminal::HundredthsUntil(const WaitDue& due) {
  // This value means no deadline, so no elapsed time may be subtracted from it.
  if (due.length == platform::Pc::kNothingDue) return due.length;
  const int32_t now = HundredthsSinceMidnight();
  const int32_t start = ApplyMidnightRule(due.start, now, kHundredthsPerDay);
  return std::max(0, due.length - (now - start));
}

Text Terminal::ClockText() {
  // One reading serves both parts, so 12:59 turning 13:00 cannot show as 12:00.
  const platform::DateTime now = dos_.Now();
  return TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
}

Text Terminal::TodayYymmdd() {
  const platform::DateTime now = dos_.Now();
  return FormatYymmdd(now.year, now.month, now.day);
}

}  // namespace kw
