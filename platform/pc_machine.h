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
// unread, or after kMaxDeliveries interrupts in one go. A line with a wait
// descriptor (a hosted one) is asked only after a release found it readable
// (see uart8250.h), so bytes from it arrive at the release that sees them.
//
// A release hands every line what the program sent, then waits in the
// TimeSlice until input, a line's end, or the deadline the program gave,
// shortened for the lines that must be looked at more often
// (SerialLine::WatchIntervalMs).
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

// One line's part in a time-slice release: the descriptor to wait on, and
// what the release saw on it.
struct LineWatch {
  int descriptor = -1;
  bool readable = false;  // input arrived, or the line ended
  bool gone = false;      // the other side has gone
};

// How one time-slice release passes: hosted, a poll() on the keyboard and
// the lines; sim, a step of the clock.
class TimeSlice {
 public:
  TimeSlice() = default;
  TimeSlice(const TimeSlice&) = delete;
  TimeSlice& operator=(const TimeSlice&) = delete;
  virtual ~TimeSlice() = default;

  // Waits until input arrives on the keyboard or a line, a line's other
  // side goes, or `wakeWithinMs` (0: only look) have passed, and sets each
  // watch's results. A slice may end sooner, and may wait less than asked.
  virtual void Release(std::span<LineWatch> lines, int wakeWithinMs) = 0;

  // Up to `ms` that input does not end: hosted, a sleep; sim, a step of
  // the clock. The default releases with no line watched, for slices where
  // input never ends a release early.
  virtual void Sleep(int ms) { Release({}, ms); }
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
  // Hands what the program sent to every line first: a wait is where a
  // screen goes out.
  void ReleaseTimeSlice(int32_t wakeWithinHundredths) override;
  void SleepTimeSlice(int32_t hundredths) override;
  using Pc::ReleaseTimeSlice;
  using Pc::SleepTimeSlice;
  void TerminalTakesAnsi(uint16_t baseAddress) override;

  // A line whose change the program has not yet read (its modem status)
  // keeps the releases this short, as the old fixed slice was: a wait reads
  // it only between its rounds, which must not each sleep to the deadline.
  static constexpr int kUnreadChangeMs = 15;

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
    bool watched = false;         // the line had a wait descriptor at the last release
  };

  UartSlot& SlotFor(uint16_t port);
  std::optional<int> IrqOf(const UartSlot& slot) const;
  bool IsUartPort(uint16_t port) const { return port >= kFirstUartPort; }
  void DeliverInterrupts();
  // Hands every line what the program has sent.
  void FlushLines();
  // The UART's line will be asked for a byte at the next delivery.
  bool TakesBytes(const Uart8250& uart) const;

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
