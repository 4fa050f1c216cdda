#include "platform/sim/sim_machine.h"

#include <utility>

namespace kw::platform::sim {

namespace {

// The UART owns its line; the caller's line stays the machine's, so the UART
// gets this stand-in that passes every call on.
class ForwardingLine final : public SerialLine {
 public:
  explicit ForwardingLine(SerialLine& target) : target_(target) {}
  std::optional<uint8_t> Receive() override { return target_.Receive(); }
  void Send(uint8_t byte) override { target_.Send(byte); }
  void Flush() override { target_.Flush(); }
  bool CarrierDetect() override { return target_.CarrierDetect(); }
  bool ClearToSend() override { return target_.ClearToSend(); }
  bool DataSetReady() override { return target_.DataSetReady(); }
  uint32_t Speed() override { return target_.Speed(); }
  void SetSpeed(uint32_t bitsPerSecond) override { target_.SetSpeed(bitsPerSecond); }
  void RaiseDtrRts() override { target_.RaiseDtrRts(); }
  int WaitDescriptor() const override { return target_.WaitDescriptor(); }
  int ModemStatusLifetimeMs() const override { return target_.ModemStatusLifetimeMs(); }
  int WatchIntervalMs() const override { return target_.WatchIntervalMs(); }

 private:
  SerialLine& target_;
};

}  // namespace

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
