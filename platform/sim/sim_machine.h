// The machine every door and UPSTAT test is wired with: a sim clock, the
// files of the DOS it is given (a MemoryDos, or a HostedDos where a test
// needs real files and locks) behind the sim DOS, the sim console, one
// scripted caller line, and the PC with its UART and interrupt controller
// models. The caller's line stands behind
// the first UART the program touches (0x3F8, 0x2F8 or a custom base); any
// other UART has no line. Every time-slice release, and every slice slept,
// moves the clock on by its step (SimClock::kDefaultStep unless set),
// whatever deadline the wait gave.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/dos.h"
#include "platform/pc_machine.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_line.h"

namespace kw::platform::sim {

class SimMachine {
 public:
  // Tuesday 22 December 2026, noon.
  static constexpr DateTime kStartTime{2026, 12, 22, 12, 0, 0, 0};

  // `files` stays the caller's and must outlive the machine.
  explicit SimMachine(Dos& files);
  SimMachine(const SimMachine&) = delete;
  SimMachine& operator=(const SimMachine&) = delete;

  // The clock's time of day in hundredths, 0 to 8639999.
  int32_t HundredthsSinceMidnight() const;
  // Hundredths the clock moves at every time-slice release (0: it stands).
  void SetClockStep(int hundredths) { clock.SetStep(hundredths); }
  int releases() const { return timeSlice_.releases(); }
  // Whole slices slept (Pc::SleepTimeSlice), each a step of the clock too.
  int sleeps() const { return timeSlice_.sleeps(); }
  // The base of the UART the caller's line went to, once one has.
  std::optional<uint16_t> callerBase() const { return lines_.givenTo(); }

 private:
  class CallerLineProvider final : public LineProvider {
   public:
    explicit CallerLineProvider(SimLine& line) : line_(line) {}
    std::unique_ptr<SerialLine> OpenLine(uint16_t baseAddress) override;
    std::optional<uint16_t> givenTo() const { return givenTo_; }

   private:
    SimLine& line_;
    std::optional<uint16_t> givenTo_;
  };

  class ClockTimeSlice final : public TimeSlice {
   public:
    explicit ClockTimeSlice(SimClock& clock) : clock_(clock) {}
    void Release(std::span<LineWatch>, int) override;
    void Sleep(int) override;
    int releases() const { return releases_; }
    int sleeps() const { return sleeps_; }

   private:
    SimClock& clock_;
    int releases_ = 0;
    int sleeps_ = 0;
  };

 public:
  SimClock clock;
  SimDos dos;
  SimConsole console;
  SimLine line{[this] { return HundredthsSinceMidnight(); }};

 private:
  CallerLineProvider lines_{line};
  ClockTimeSlice timeSlice_{clock};

 public:
  PcMachine pc{lines_, timeSlice_};
};

}  // namespace kw::platform::sim
