// A line that passes every call on to a line someone else keeps: a UART owns
// its line, so a machine whose caller's line must outlive the UART, or a test
// that reads what was sent after the line on top has gone, hands it this.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/serial_line.h"

namespace kw::platform {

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
  void TerminalTakesAnsi() override { target_.TerminalTakesAnsi(); }
  bool AskingTerminal() override { return target_.AskingTerminal(); }

 private:
  SerialLine& target_;
};

}  // namespace kw::platform
