/*
 * Moves the clock by turning its date and time into one count of hundredths since 1970, adding the
 * step, and splitting the sum back into fields. DaysFromCivil and CivilFromDays are inverses of
 * each other, so month lengths and leap years are handled there and Advance needs no carry rules
 * of its own.
 */
#include "platform/sim/sim_clock.h"

namespace kw::platform::sim {

namespace {

constexpr int64_t kHundredthsPerDay = 24LL * 60 * 60 * 100;

// Rounds down where C++ division rounds towards zero, for a positive divisor: -1 hundredth falls
// in day -1, not day 0.
int64_t FloorDivide(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Years are counted from March here, so the leap day comes last and January and February belong
  // to the year before.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = FloorDivide(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, DateTime& date) {
  days += 719468;
  const int64_t era = FloorDivide(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  date.year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  date.month = static_cast<int>(month);
  date.day = static_cast<int>(day);
}

}  // namespace

void SimClock::Advance(int64_t hundredths) {
  const int64_t timeOfDay =
      ((static_cast<int64_t>(now_.hour) * 60 + now_.minute) * 60 + now_.second) * 100 +
      now_.hundredths;
  const int64_t total =
      DaysFromCivil(now_.year, now_.month, now_.day) * kHundredthsPerDay + timeOfDay + hundredths;
  const int64_t days = FloorDivide(total, kHundredthsPerDay);
  // From 0 to 8639999 even when the total is negative, since the days were rounded down; no field
  // can come out below zero.
  int64_t rest = total - days * kHundredthsPerDay;
  CivilFromDays(days, now_);
  now_.hundredths = static_cast<int>(rest % 100);
  rest /= 100;
  now_.second = static_cast<int>(rest % 60);
  rest /= 60;
  now_.minute = static_cast<int>(rest % 60);
  now_.hour = static_cast<int>(rest / 60);
}

}  // namespace kw::platform::sim
