// A line that stands on another line (its transport) and passes every call
// through, so that a filter of the caller's bytes overrides only what it
// changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/serial_line.h"

namespace kw::platform::hosted {

// Owns the inner line and answers each call by making the same call on it, keeping no state of its
// own. Wrappers can therefore stack, a call passing down from one to the next until a line handles
// it itself.
class LineWrapper : public SerialLine {
 public:
  // `transport` must not be null: the calls below dereference it unchecked.
  explicit LineWrapper(std::unique_ptr<SerialLine> transport) : transport_(std::move(transport)) {}

  std::optional<uint8_t> Receive() override { return transport_->Receive(); }
  void Send(uint8_t byte) override { transport_->Send(byte); }
  void Flush() override { transport_->Flush(); }
  bool CarrierDetect() override { return transport_->CarrierDetect(); }
  bool ClearToSend() override { return transport_->ClearToSend(); }
  bool DataSetReady() override { return transport_->DataSetReady(); }
  uint32_t Speed() override { return transport_->Speed(); }
  void SetSpeed(uint32_t bitsPerSecond) override { transport_->SetSpeed(bitsPerSecond); }
  void RaiseDtrRts() override { transport_->RaiseDtrRts(); }
  // This is the transport's own descriptor, so bytes a derived filter holds back in itself do not
  // show on it.
  int WaitDescriptor() const override { return transport_->WaitDescriptor(); }
  int ModemStatusLifetimeMs() const override { return transport_->ModemStatusLifetimeMs(); }
  int WatchIntervalMs() const override { return transport_->WatchIntervalMs(); }
  void TerminalTakesAnsi() override { transport_->TerminalTakesAnsi(); }
  bool AskingTerminal() override { return transport_->AskingTerminal(); }

 protected:
  // For a derived override to reach the inner line; calling its own method there would recurse.
  SerialLine& transport() { return *transport_; }
  const SerialLine& transport() const { return *transport_; }

 private:
  // Destroyed after a derived class's destructor has run, so that destructor may still use
  // transport().
  std::unique_ptr<SerialLine> transport_;
};

}  // namespace kw::platform::hosted
