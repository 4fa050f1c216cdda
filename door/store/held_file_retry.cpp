#include "door/store/held_file_retry.h"

#include <algorithm>

namespace kw {

using platform::DosResult;
using platform::FileHandle;

bool RefusedForAHold(const DosResult<FileHandle>& opened) {
  return opened.error == platform::deAccessDenied;
}

DosResult<FileHandle> OpenRetryingWhileHeld(const HeldFileRetry& rule, Terminal& terminal,
                                            const WaitingOpen& open) {
  int32_t start = terminal.HundredthsSinceMidnight();
  // The time since `start` by the clock, across midnight.
  const auto elapsed = [&terminal](int32_t& since) {
    const int32_t now = terminal.HundredthsSinceMidnight();
    since = ApplyMidnightRule(since, now, kHundredthsPerDay);
    return now - since;
  };
  DosResult<FileHandle> opened;
  for (int attempt = 1; attempt <= rule.attempts; ++attempt) {
    int32_t attemptStart = terminal.HundredthsSinceMidnight();
    const int32_t left = rule.Allowance() - elapsed(start);
    opened = open(std::clamp(left, int32_t{0}, kLongestHeldFileWait));
    if (!RefusedForAHold(opened)) return opened;
    if (attempt == rule.attempts && !rule.pauseAfterLast) break;
    const int32_t rest = rule.pauseHundredths - elapsed(attemptStart);
    if (rest > 0) terminal.Delay(rest);
    if (elapsed(start) >= rule.Allowance()) break;
  }
  return opened;
}

}  // namespace kw
