// The door's own interrupt-driven driver for an 8250-family UART behind the
// first 8259: a receive interrupt filling a 1025-slot ring, polled sending
// with optional CTS/DSR flow control, carrier watch. DTR and RTS are raised on
// open and never lowered, so the caller stays on line after the door ends.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/pc.h"

namespace kw {

class SerialDriver {
 public:
  static constexpr int kRingSlots = 1025;  // indexes 0..1024

  explicit SerialDriver(platform::Pc& pc) : pc_(pc) {}
  SerialDriver(const SerialDriver&) = delete;
  SerialDriver& operator=(const SerialDriver&) = delete;

  // Base and IRQ for port numbers 3 to 9.
  void SetCustomPort(uint16_t base, uint8_t irq);
  void SetHardwareFlow(bool on);
  // 115200 / divisor latch; 0 when the latch reads 0.
  int32_t ReadPortSpeed(uint8_t portNumber);
  // Takes over the UART: divisor 11520 / (speed / 10), 8N1, DTR, RTS and
  // OUT2 on, the receive interrupt installed at vector IRQ + 8. A speed that
  // makes no divisor (below 10, or above 115209) leaves the divisor as
  // programmed. IRQ lines above 7 leave the 8259's mask alone.
  void OpenPort(uint8_t portNumber, int32_t speed);
  // Gives the interrupt back; DTR and RTS stay raised. Harmless when closed.
  void ClosePort();
  bool CarrierPresent();
  bool ReceiveWaiting() const { return ringHead_ != ringTail_; }
  // The next received byte, waiting for one (in time-slice releases); 0 when
  // the carrier is gone.
  uint8_t ReceiveByte();
  // Sends every character, waiting for the transmitter and, with hardware
  // flow on, for CTS and DSR; stops quietly, dropping the rest, as soon as
  // the carrier is gone (tested before every character).
  void SendText(std::string_view text);

  bool portOpen() const { return portOpen_; }
  bool hardwareFlow() const { return hardwareFlow_; }
  uint16_t baseAddress() const { return baseAddress_; }
  uint8_t irqLine() const { return irqLine_; }
  uint16_t customBase() const { return customBase_; }
  uint8_t customIrq() const { return customIrq_; }
  int16_t ringHead() const { return ringHead_; }
  int16_t ringTail() const { return ringTail_; }

 private:
  void ReceiveInterrupt();
  uint16_t BaseFor(uint8_t portNumber) const;
  uint8_t IrqFor(uint8_t portNumber) const;
  uint8_t MaskBit() const;       // irqLine_'s bit in the first 8259's mask
  uint8_t VectorNumber() const;  // irqLine_ + 8

  platform::Pc& pc_;
  bool portOpen_ = false;
  bool hardwareFlow_ = true;
  uint16_t baseAddress_ = 0;
  uint8_t irqLine_ = 0;
  platform::InterruptHandler savedVector_;
  std::array<uint8_t, kRingSlots> receiveRing_{};
  int16_t ringHead_ = 0;
  int16_t ringTail_ = 0;
  uint16_t customBase_ = 0x3E8;
  uint8_t customIrq_ = 5;
};

}  // namespace kw
