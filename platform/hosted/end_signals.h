// The signals that end a run on Linux. SIGTERM, SIGINT and SIGHUP ask for
// the end; the handler only records the signal and wakes the wait (a byte in
// a pipe), and the program's next wait (the time slice, the console's key
// waits) raises ProgramEnd. So every end unwinds to `main` as a run whose
// keys ran out does, and the owners put the SysOp's terminal and the lines
// back as they go.
//
//   SIGHUP          the caller or the SysOp's terminal has gone: the run
//                   ends as on a lost carrier, silently, exit code 1
//   SIGTERM SIGINT  a stop: silent; once unwound the process ends by the
//                   signal's default action, so the parent sees the stop
//   SIGQUIT         settings put back, then its default action (a core of
//                   the process as it stood), never unwound
//
// A program that reaches no wait within kNoticeLimitSeconds (a long file
// scan, a write to a stalled line) or gets a second such signal is ended
// from the handler: terminal_restore puts everything back and the process
// ends as above. A signal that was ignored when the handlers were installed
// (nohup) stays ignored.
#pragma once

#include "platform/program_end.h"

namespace kw::platform::hosted {

constexpr unsigned kNoticeLimitSeconds = 2;

// Installs the handlers for `owner` (the program's console); a later owner
// takes them over. Removing them puts the earlier dispositions back, cancels
// the last resort and forgets a request nobody noticed.
void InstallEndSignals(const void* owner);
void RemoveEndSignals(const void* owner);

// Readable once an end has been asked and not yet noticed; for a wait's
// poll(). -1 while no handlers are installed.
int EndRequestDescriptor();
// At a wait: throws ProgramEnd when a signal has asked for the end (once per
// request), else returns.
void NoticeEndRequest();

// What `main` does with a caught ProgramEnd once the machine is gone: returns
// the exit code, or ends the process by the signal that asked for the end.
int ExitAfter(const ProgramEnd& end);

// A write past the file-size limit (ulimit -f) must not kill the programs
// either: SIGXFSZ is ignored for the rest of the process, and the write fails
// with EFBIG, a write error the program ends on through its own end.
void IgnoreFileSizeSignal();

// A closed stdout must not kill the programs: SIGPIPE is ignored for the
// rest of the process, and writes fail with EPIPE instead.
void IgnoreBrokenPipe();

}  // namespace kw::platform::hosted
