// Taking the lock that stands for a DOS sharing mode, waiting for another
// process that holds the file to let go. The wait is a blocking flock(2),
// so the kernel wakes the waiter the moment the holder closes, hands the lock
// on to waiters in the order the kernel queues them, and the waiter costs no
// processor time; a timer signal ends it at its deadline. Nothing is read
// while it waits, keys and caller bytes included.
//
// How it fails: a file still held when the time runs out is EWOULDBLOCK, as
// a look without waiting gives; any other refusal is its errno, at once. A
// file that was renamed or replaced while this process waited for it is also
// EWOULDBLOCK: the lock taken is on a file the path no longer names, and the
// caller's next try opens the one it names now. A signal that asks for the
// end (end_signals.h) ends the wait by raising ProgramEnd, as every wait does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kw::platform::hosted {

// Takes the lock on `descriptor` (shared or exclusive), freshly opened from
// `hostPath`: at once when nobody holds the file; otherwise, with
// `waitHundredths` above 0, as soon as the holder lets go, within that time,
// `beforeWaiting` (when set) called first. Returns 0 with the lock taken, or
// an errno with no lock taken (the descriptor stays open either way).
int TakeFileLock(int descriptor, bool exclusive, int32_t waitHundredths,
                 const std::string& hostPath, const std::function<void()>& beforeWaiting = {});

}  // namespace kw::platform::hosted
