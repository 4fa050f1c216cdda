// The clock of every wait: the DOS time of day as seconds or hundredths
// since midnight, and the midnight rule that keeps a difference of two
// readings the time elapsed across midnight. Both the terminal's waits and
// the store's retries count time by it. It cannot fail.
#pragma once

#include <cstdint>

#include "platform/dos.h"

namespace kw {

inline constexpr int32_t kSecondsPerDay = 86400;
inline constexpr int32_t kHundredthsPerDay = 8640000;

inline int32_t SecondsSinceMidnight(const platform::DateTime& now) {
  return now.hour * 3600 + now.minute * 60 + now.second;
}

inline int32_t HundredthsSinceMidnight(const platform::DateTime& now) {
  return SecondsSinceMidnight(now) * 100 + now.hundredths;
}

// The midnight rule of every wait: when the reading `now` lies below `start`,
// the clock has passed midnight and `start` is lowered by one `day`, so that
// now - start stays the time elapsed.
constexpr int32_t ApplyMidnightRule(int32_t start, int32_t now, int32_t day) {
  return now < start ? start - day : start;
}

}  // namespace kw
