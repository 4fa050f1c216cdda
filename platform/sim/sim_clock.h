// The sim machine's clock: tests set the date and time, and every time-slice
// release moves it on by a fixed step, so waits of minutes run in
// milliseconds and land on exact hundredths.
#pragma once

#include <cstdint>

#include "platform/dos.h"

namespace kw::platform::sim {

class SimClock {
 public:
  // Every time-slice release moves the clock on by 10 hundredths (100 ms), so
  // a wait of N hundredths takes about N / 10 releases and the 300-second
  // time-out 3000. A hosted release sleeps only milliseconds and needs more.
  static constexpr int kDefaultStep = 10;

  SimClock() = default;
  SimClock(const SimClock&) = delete;
  SimClock& operator=(const SimClock&) = delete;

  // REQUIRES: a valid date (month 1-12, day within the month) and time
  // (0-23, 0-59, 0-59, 0-99).
  void Set(const DateTime& time) { now_ = time; }
  DateTime Now() const { return now_; }

  // Moves the clock on by `hundredths` (back, when negative), carrying into
  // seconds, minutes, hours and across midnight into the next day, month and
  // year, leap years included.
  void Advance(int64_t hundredths);

  // The step of every Tick; 0 stops the clock at releases.
  void SetStep(int hundredths) { step_ = hundredths; }
  int Step() const { return step_; }
  // What the sim's time-slice release calls.
  void Tick() { Advance(step_); }

 private:
  DateTime now_;
  int step_ = kDefaultStep;
};

}  // namespace kw::platform::sim
