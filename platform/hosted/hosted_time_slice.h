// The hosted time-slice release: a short poll() on the local keyboard and
// the lines, ending early when input arrives on any of them. A door waiting
// for a key then costs next to no processor time, on every node at once. A
// slept slice is the same poll() with no input watched.
#pragma once

#include <functional>
#include <span>

#include "platform/pc_machine.h"

namespace kw::platform::hosted {

// The local keyboard as the time slice sees it: the descriptor to watch (-1:
// none now) and the call that takes in what has arrived on it.
struct KeyboardWatch {
  std::function<int()> descriptor;
  std::function<void()> takeInput;
};

class HostedTimeSlice final : public TimeSlice {
 public:
  // Input ends a slice at once; the length only paces clock-bound waits. A
  // 10 ms slice cost about 1% of a core per waiting door on a virtual machine,
  // where every wake-up is dear; 15 ms halves that.
  static constexpr int kSliceMs = 15;

  explicit HostedTimeSlice(KeyboardWatch keyboard, int sliceMs = kSliceMs);

  // Waits up to the slice for input on the keyboard or a line; takes the
  // keyboard's input in when it has some. A signal ends the wait early; one
  // that asks for the end raises its ProgramEnd (end_signals.h).
  bool Release(std::span<const int> lineDescriptors) override;
  // Sleeps the whole slice: neither the keyboard nor a line ends it, and
  // nothing is taken in. A signal ends it early, as it does a release; one
  // that asks for the end raises its ProgramEnd.
  void Sleep() override;

 private:
  KeyboardWatch keyboard_;
  int sliceMs_;
};

}  // namespace kw::platform::hosted
