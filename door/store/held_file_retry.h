// The retries of an open that another process's hold refuses: the one rule
// OpenWithRetry and the activity log share. A rule allows a number of
// attempts with a pause after each refused one, and so a time in all
// (attempts × pause). Where the machine can wait on the file itself
// (Dos::OpenWhenFree: the hosted machine opens it the moment its holder lets
// go), each attempt waits so, for up to a second of what is left of the time
// in all: the pauses are then just what the file needs, and a long hold
// costs one wake a second. Where it cannot (the sim machine, whose pauses
// are steps of its clock), each pause is slept by the clock; an open whose
// wait ended early with the file still held sleeps what is left of its
// pause too. The retries stop at the first open that is not refused for a hold, after the
// last attempt, or once the time in all has passed, whichever comes first,
// so pauses that end early never stretch the retries past their time nor
// cut them short of it. No pause reads a key, and a waiting key neither
// shortens one nor is taken.
//
// How it fails: the last refusal is returned as the open gave it (DOS error
// 5); any other failure is returned at once.
#pragma once

#include <cstdint>
#include <functional>

#include "door/core/retry_pause.h"
#include "platform/dos.h"

namespace kw {

// The longest one attempt waits on a held file: the clock is the wall clock,
// which may be set meanwhile, and is looked at at least this often.
inline constexpr int32_t kLongestHeldFileWait = 100;

struct HeldFileRetry {
  int attempts;             // at most this many opens
  int32_t pauseHundredths;  // the pause after a refused one, at most
  bool pauseAfterLast;      // the last refusal is paused after too
  int32_t Allowance() const { return attempts * pauseHundredths; }
};

// An open that may wait up to the hundredths it is given for the file's
// holder to let go (OpenWhenFree or OpenOrCreateWhenFree).
using WaitingOpen = std::function<platform::DosResult<platform::FileHandle>(int32_t hundredths)>;

// Whether `opened`, the last call `dos` answered, was refused because
// another process holds the file (its extended error), the only refusal
// worth waiting for: a refused permission or a read-only disk stays refused.
bool RefusedForAHold(const platform::DosResult<platform::FileHandle>& opened,
                     const platform::Dos& dos);

// Opens with `open` under `rule`; the time is `dos`'s clock (Now), the
// pauses `pause`'s. The open file, or the last refusal.
platform::DosResult<platform::FileHandle> OpenRetryingWhileHeld(const HeldFileRetry& rule,
                                                                platform::Dos& dos,
                                                                RetryPause& pause,
                                                                const WaitingOpen& open);

}  // namespace kw
