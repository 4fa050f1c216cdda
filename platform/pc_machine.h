// The PC the programs run on: the 8259 at ports 0x20/0x21, 8250 UARTs at any
// other port from 0x100 up, 256 interrupt vectors, the interrupt flag, and
// the time-slice release. Hosted and sim machines differ only in the
// LineProvider (what stands behind a UART) and the TimeSlice (how a wait
// passes).
//
// UARTs come into being on first access to any of their eight ports (base =
// port & ~7), with the line the LineProvider opens for that base (none: a
// UART that shows no carrier). Ports below 0x100 other than the 8259 read
// 0xFF and ignore writes.
//
// IRQ wiring. The machine cannot know a card's jumpers, and the SysOp's
// configuration names base and IRQ of custom ports, so a UART's interrupt
// goes to the IRQ the program set up for it: the lowest IRQ line 2-7 whose
// mask bit is clear and whose vector (IRQ + 8) the program installed (lines
// 0 and 1 are the timer and the keyboard). AttachUart() wires a UART to one
// fixed IRQ instead, as a real card would be; a program that sets up another
// IRQ then receives nothing.
//
// Received bytes reach the program through its interrupt handler,
// synchronously, at ReleaseTimeSlice() and SleepTimeSlice(), at
// EnableInterrupts() and at every In() or Out() on the 8259 or a UART (an
// In() sees the state after the interrupt, as an interrupt comes between two
// instructions): while the interrupt flag is set, each UART with a byte
// waiting and its received-data interrupt enabled, OUT2 on, and its IRQ
// deliverable at the 8259 is put in service, the flag is cleared, the vector
// is called, and the flag is set again. One byte per interrupt; the handler
// must read RBR and send the end of interrupt before the next can come.
// Delivery stops when nothing is deliverable, when a handler leaves its byte
// unread, or after kMaxDeliveries interrupts in one go.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>

#include "platform/pc.h"
#include "platform/pic8259.h"
#include "platform/serial_line.h"
#include "platform/uart8250.h"

namespace kw::platform {

// Opens the line behind the UART at `baseAddress`; called once per UART.
class LineProvider {
 public:
  LineProvider() = default;
  LineProvider(const LineProvider&) = delete;
  LineProvider& operator=(const LineProvider&) = delete;
  virtual ~LineProvider() = default;

  // nullptr: no line (the UART then shows no carrier and never receives).
  virtual std::unique_ptr<SerialLine> OpenLine(uint16_t baseAddress) = 0;
};

// How one time-slice release passes: hosted, a short poll() on the keyboard
// and `lineDescriptors`; sim, a step of the clock.
class TimeSlice {
 public:
  TimeSlice() = default;
  TimeSlice(const TimeSlice&) = delete;
  TimeSlice& operator=(const TimeSlice&) = delete;
  virtual ~TimeSlice() = default;

  // `lineDescriptors` holds the lines' wait descriptors, none of them -1.
  // Returns false only when none of them can have had input during the
  // slice, so the machine need not ask those lines for bytes.
  virtual bool Release(std::span<const int> lineDescriptors) = 0;

  // One whole slice that input does not end: hosted, a sleep of the slice's
  // length; sim, a step of the clock. The default releases with no line
  // watched, for slices where input never ends a release early.
  virtual void Sleep() { Release({}); }
};

class PcMachine final : public Pc {
 public:
  static constexpr int kVectors = 256;
  static constexpr int kMaxDeliveries = 4096;
  static constexpr uint16_t kFirstUartPort = 0x100;

  // Both must outlive the machine.
  PcMachine(LineProvider& lines, TimeSlice& timeSlice);

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  InterruptHandler GetVector(uint8_t number) override;
  void SetVector(uint8_t number, InterruptHandler handler) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  void ReleaseTimeSlice() override;
  void SleepTimeSlice() override;

  // Puts a UART at `baseAddress` (low three bits ignored) wired to `irq`,
  // with `line` (may be null) behind it, replacing one created before.
  void AttachUart(uint16_t baseAddress, uint8_t irq, std::unique_ptr<SerialLine> line);

  // The UART at `baseAddress`, if one has come into being; else nullptr.
  Uart8250* FindUart(uint16_t baseAddress);
  // The IRQ the UART's interrupt goes to now, if any (see the wiring above).
  std::optional<int> IrqOf(uint16_t baseAddress);
  bool interruptsEnabled() const { return interruptsEnabled_; }
  const Pic8259& pic() const { return pic_; }

 private:
  struct UartSlot {
    std::unique_ptr<SerialLine> line;
    std::unique_ptr<Uart8250> uart;
    std::optional<int> wiredIrq;  // set by AttachUart
  };

  UartSlot& SlotFor(uint16_t port);
  std::optional<int> IrqOf(const UartSlot& slot) const;
  bool IsUartPort(uint16_t port) const { return port >= kFirstUartPort; }
  // `askWaitableLines` false: lines with a wait descriptor are known to be
  // quiet and are not asked for bytes (saves a read per idle slice).
  void DeliverInterrupts(bool askWaitableLines = true);

  LineProvider& lines_;
  TimeSlice& timeSlice_;
  Pic8259 pic_;
  std::map<uint16_t, UartSlot> uarts_;
  std::array<InterruptHandler, kVectors> vectors_;
  std::bitset<kVectors> installed_;  // vectors the program has set
  bool interruptsEnabled_ = true;
  bool delivering_ = false;
};

}  // namespace kw::platform
