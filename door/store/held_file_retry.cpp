/*
 * Repeats an open for as long as another process's hold refuses it, bounded by both an attempt
 * count and the clock. Each round gives the open a share of the remaining time to wait in, then
 * sleeps only what that wait left of the round's pause.
 */
#include "door/store/held_file_retry.h"

#include <algorithm>

#include "door/core/day_clock.h"

namespace kw {

using platform::DosResult;
using platform::FileHandle;

bool RefusedForAHold(const DosResult<FileHandle>& opened, const platform::Dos& dos) {
  return opened.error == platform::deAccessDenied && dos.LastRefusal().held();
}

DosResult<FileHandle> OpenRetryingWhileHeld(const HeldFileRetry& rule, platform::Dos& dos,
                                            RetryPause& pause, const WaitingOpen& open) {
  int32_t start = HundredthsSinceMidnight(dos.Now());
  // The time since `since` by the clock, across midnight too.
  const auto elapsed = [&dos](int32_t& since) {
    const int32_t now = HundredthsSinceMidnight(dos.Now());
    // Written back through the reference: a start of 8637000 (23:59:30) looked at again at 5010
    // gives 8010.
    since = ApplyMidnightRule(since, now, kHundredthsPerDay);
    return now - since;
  };
  DosResult<FileHandle> opened;
  for (int attempt = 1; attempt <= rule.attempts; ++attempt) {
    int32_t attemptStart = HundredthsSinceMidnight(dos.Now());
    const int32_t left = rule.Allowance() - elapsed(start);
    opened = open(std::clamp(left, int32_t{0}, kLongestHeldFileWait));
    if (!RefusedForAHold(opened, dos)) return opened;
    if (attempt == rule.attempts && !rule.pauseAfterLast) break;
    // With a pause of 10, a wait that ended after 4 sleeps 6.
    const int32_t rest = rule.pauseHundredths - elapsed(attemptStart);
    if (rest > 0) pause.Delay(rest);
    if (elapsed(start) >= rule.Allowance()) break;
  }
  return opened;
}

}  // namespace kw
