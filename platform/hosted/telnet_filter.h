// The telnet protocol on the caller's own telnet socket (KESTROWA_LINE=
// fd:N:telnet), as far as a door must know it: byte 255 (IAC) is doubled on
// the way out; on the way in, commands (IAC x), option negotiations (IAC
// WILL/WONT/DO/DONT x) and sub-negotiations (IAC SB ... IAC SE) are removed,
// IAC IAC is one 255, and CR NUL is read as CR. The filter keeps its state
// between bytes, so a sequence split across reads is removed all the same.
// Options are neither answered nor refused: the front end that accepted the
// call has negotiated them already.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/serial_line.h"

namespace kw::platform::hosted {

enum TelnetByte : uint8_t {
  tbSe = 240,  // end of sub-negotiation
  tbSb = 250,  // start of sub-negotiation
  tbWill = 251,
  tbWont = 252,
  tbDo = 253,
  tbDont = 254,
  tbIac = 255,
};

class TelnetFilter {
 public:
  // The data byte `byte` stands for, or nothing when it is protocol.
  std::optional<uint8_t> Feed(uint8_t byte);

 private:
  enum State : uint8_t {
    tsData,
    tsCommand,            // after IAC
    tsOption,             // after IAC WILL/WONT/DO/DONT
    tsSubnegotiation,     // inside IAC SB ...
    tsSubnegotiationIac,  // IAC inside a sub-negotiation
  };

  State state_ = tsData;
  bool afterCr_ = false;
};

// A line that speaks telnet over another line: Send doubles IAC, Receive
// gives only the caller's data.
class TelnetLine final : public SerialLine {
 public:
  explicit TelnetLine(std::unique_ptr<SerialLine> transport);

  std::optional<uint8_t> Receive() override;
  void Send(uint8_t byte) override;
  bool CarrierDetect() override { return transport_->CarrierDetect(); }
  bool ClearToSend() override { return transport_->ClearToSend(); }
  bool DataSetReady() override { return transport_->DataSetReady(); }
  uint32_t Speed() override { return transport_->Speed(); }
  void SetSpeed(uint32_t bitsPerSecond) override { transport_->SetSpeed(bitsPerSecond); }
  void RaiseDtrRts() override { transport_->RaiseDtrRts(); }
  int WaitDescriptor() const override { return transport_->WaitDescriptor(); }

 private:
  std::unique_ptr<SerialLine> transport_;
  TelnetFilter filter_;
};

}  // namespace kw::platform::hosted
