#include "door/store/held_file_retry.h"

#include <algorithm>

namespace kw {

using platform::DosResult;
using platform::FileHandle;

bool RefusedForAHold(const DosResult<FileHandle>& opened, const platform::Dos& dos) {
  return opened.error == platform::deAccessDenied && dos.LastRefusal().held();
}

namespace {

constexpr int32_t kHundredthsPerDay = 8640000;

int32_t HundredthsSinceMidnight(platform::Dos& dos) {
  const platform::DateTime now = dos.Now();
  return ((now.hour * 60 + now.minute) * 60 + now.second) * 100 + now.hundredths;
}

}  // namespace

DosResult<FileHandle> OpenRetryingWhileHeld(const HeldFileRetry& rule, platform::Dos& dos,
                                            RetryPause& pause, const WaitingOpen& open) {
  int32_t start = HundredthsSinceMidnight(dos);
  // The time since `since` by the clock; a reading below it has passed
  // midnight, and `since` is lowered by a day (the midnight rule of every
  // wait).
  const auto elapsed = [&dos](int32_t& since) {
    const int32_t now = HundredthsSinceMidnight(dos);
    if (now < since) since -= kHundredthsPerDay;
    return now - since;
  };
  DosResult<FileHandle> opened;
  for (int attempt = 1; attempt <= rule.attempts; ++attempt) {
    int32_t attemptStart = HundredthsSinceMidnight(dos);
    const int32_t left = rule.Allowance() - elapsed(start);
    opened = open(std::clamp(left, int32_t{0}, kLongestHeldFileWait));
    if (!RefusedForAHold(opened, dos)) return opened;
    if (attempt == rule.attempts && !rule.pauseAfterLast) break;
    const int32_t rest = rule.pauseHundredths - elapsed(attemptStart);
    if (rest > 0) pause.Delay(rest);
    if (elapsed(start) >= rule.Allowance()) break;
  }
  return opened;
}

}  // namespace kw
