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
  // Gives up the processor until input arrives or the slice is over.
  virtual void ReleaseTimeSlice() = 0;
  // Gives up the processor for one whole slice, however much input waits:
  // for waits that read no key, which would otherwise spin while one waits.
  virtual void SleepTimeSlice() = 0;
};

}  // namespace kw::platform
