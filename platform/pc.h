// The PC hardware the serial driver programs: I/O ports, interrupt vectors,
// the processor's interrupt flag, and the multitasker's time-slice release
// (INT 15h, AX = 1000h) where every wait gives up the processor.
#pragma once

#include <cstdint>
#include <functional>

namespace kw::platform {

using InterruptHandler = std::function<void()>;

class Pc {
 public:
  Pc() = default;
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;
  virtual ~Pc() = default;

  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  virtual InterruptHandler GetVector(uint8_t number) = 0;
  virtual void SetVector(uint8_t number, InterruptHandler handler) = 0;
  virtual void DisableInterrupts() = 0;  // CLI
  virtual void EnableInterrupts() = 0;   // STI
  // Gives up the processor until input arrives, a line changes, or
  // `wakeWithinHundredths` have passed. The waits know when their next
  // thing is due (a countdown second, a time-out) and say so, so that the
  // machine sleeps until then instead of waking on a timer; the slice may
  // still end sooner, and the waits look at the clock as before.
  virtual void ReleaseTimeSlice(int32_t wakeWithinHundredths) = 0;
  // A release that only input ends: the wait for a key or a byte.
  void ReleaseTimeSlice() { ReleaseTimeSlice(kNothingDue); }
  // Gives up the processor for up to `hundredths`, however much input
  // waits: for waits that read no key, which would otherwise spin while one
  // waits. The slice may end sooner.
  virtual void SleepTimeSlice(int32_t hundredths) = 0;
  void SleepTimeSlice() { SleepTimeSlice(kNothingDue); }

  // The caller on the UART at `baseAddress` has an ANSI terminal and has
  // been sent nothing yet: its line may ask the terminal what it is. Returns
  // once the line knows, having waited in time-slice releases (a second at
  // most); what the caller typed meanwhile is still to be received, the
  // terminal's answers are not.
  virtual void TerminalTakesAnsi(uint16_t baseAddress) = 0;

  // No deadline: the wait has nothing due but input.
  static constexpr int32_t kNothingDue = INT32_MAX;
};

}  // namespace kw::platform
