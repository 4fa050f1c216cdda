// The hosted time-slice release: a poll() on the local keyboard, the lines
// and the end request, which sleeps until input arrives on one of them, a
// line's other side goes, or the next moment anything is due: the deadline
// the waiting program gave (its next countdown second, its time-out), the
// keyboard's own (a lone ESC becoming the Esc key), a line that must be
// looked at (the modem lines of a serial port). A door waiting for a key
// then costs next to no processor time, on every node at once. A slept slice
// is the same poll() with no input watched.
#pragma once

#include <poll.h>

#include <functional>
#include <span>

#include "platform/hosted/poll_watch.h"
#include "platform/pc_machine.h"

namespace kw::platform::hosted {

// The local keyboard as the time slice sees it: the descriptor to watch (-1:
// none now), the call that takes in what has arrived on it, and the
// milliseconds until it has something due without more input (-1: nothing).
struct KeyboardWatch {
  std::function<int()> descriptor;
  std::function<void()> takeInput;
  std::function<int()> wakeWithinMs;
};

// The poll() a slice waits in; a test gives its own to see what is asked.
using PollCall = std::function<int(pollfd* entries, nfds_t count, int timeoutMs)>;

class HostedTimeSlice final : public TimeSlice {
 public:
  // The longest one slice sleeps. The door's clock is the wall clock, which
  // may be set while a wait sleeps, so a wait looks at it at least this
  // often; waking once a second costs nothing to speak of.
  static constexpr int kLongestSliceMs = 1000;

  explicit HostedTimeSlice(KeyboardWatch keyboard, int longestSliceMs = kLongestSliceMs,
                           PollCall poll = {});

  // Waits as above, up to `wakeWithinMs`; takes the keyboard's input in when
  // it has some, and says for each line whether it is readable or gone. A
  // signal ends the wait early; one that asks for the end raises its
  // ProgramEnd (end_signals.h).
  void Release(std::span<LineWatch> lines, int wakeWithinMs) override;
  // Sleeps up to `ms`: neither the keyboard nor a line ends it, and nothing
  // is taken in. A signal ends it early, as it does a release; one that asks
  // for the end raises its ProgramEnd.
  void Sleep(int ms) override;

  // Descriptors a release watches beside the keyboard and the lines (the
  // spy server); its input ends a release as theirs does. nullptr: none. It
  // must outlive its watching.
  void Watch(PollWatch* watch) { watch_ = watch; }

 private:
  int Poll(pollfd* entries, nfds_t count, int timeoutMs) const;

  KeyboardWatch keyboard_;
  int longestSliceMs_;
  PollCall poll_;
  PollWatch* watch_ = nullptr;
};

}  // namespace kw::platform::hosted
