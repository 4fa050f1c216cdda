#include "platform/sim/sim_machine.h"

#include <utility>

#include "platform/forwarding_line.h"

namespace kw::platform::sim {

SimMachine::SimMachine(Dos& files) : dos(files, clock) { clock.Set(kStartTime); }

int32_t SimMachine::HundredthsSinceMidnight() const {
  DateTime now = clock.Now();
  return ((now.hour * 60 + now.minute) * 60 + now.second) * 100 + now.hundredths;
}

std::unique_ptr<SerialLine> SimMachine::CallerLineProvider::OpenLine(uint16_t baseAddress) {
  if (givenTo_) return nullptr;  // one caller, one line
  givenTo_ = baseAddress;
  return std::make_unique<ForwardingLine>(line_);
}

void SimMachine::ClockTimeSlice::Release(std::span<LineWatch>, int) {
  // The sim line has no descriptor and is always asked; the deadline is not
  // used, so every wait takes the same releases whatever it asks.
  ++releases_;
  clock_.Tick();
}

void SimMachine::ClockTimeSlice::Sleep(int) {
  ++sleeps_;
  clock_.Tick();
}

}  // namespace kw::platform::sim
