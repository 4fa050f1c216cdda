/*
 * Answers register reads and writes the way the chip would, and turns them into calls on the line
 * behind it. Received bytes pass through a one-byte buffer that FetchFromLine fills and a data
 * register read empties. Reads of the line status, and of the interrupt identification while the
 * interrupt is enabled, also fetch. Modem status goes through ModemLines, which may answer from
 * its last reading, and divisor writes wait in the latch until WriteLineControl sees it close.
 */
#include "platform/uart8250.h"

#include <chrono>
#include <utility>

namespace kw::platform {

namespace {

// The bits that can differ between two readings; the delta bits are worked out from them.
constexpr uint8_t kMsrLineBits = Uart8250::kMsrCts | Uart8250::kMsrDsr | Uart8250::kMsrDcd;

uint8_t LineStatusBits(SerialLine* line) {
  if (line == nullptr) return 0;
  uint8_t bits = 0;
  if (line->ClearToSend()) bits |= Uart8250::kMsrCts;
  if (line->DataSetReady()) bits |= Uart8250::kMsrDsr;
  if (line->CarrierDetect()) bits |= Uart8250::kMsrDcd;
  return bits;
}

}  // namespace

// Integer division rounds down: 9600 gives 12, and 110 gives 1047 from 1047.27. Zero is turned
// away first because it would divide by zero, and a speed of 1 gives 115200, which is cut to
// 0xFFFF.
uint16_t Uart8250::DivisorForSpeed(uint32_t bitsPerSecond) {
  if (bitsPerSecond == 0) return 0;
  if (bitsPerSecond >= kClockRate) return 1;
  uint32_t divisor = kClockRate / bitsPerSecond;
  if (divisor > 0xFFFF) return 0xFFFF;
  return static_cast<uint16_t>(divisor);
}

Uart8250::Uart8250(uint16_t baseAddress, SerialLine* line, MonotonicClock clock)
    : baseAddress_(baseAddress), line_(line), clock_(std::move(clock)) {
  if (line_ != nullptr) divisor_ = DivisorForSpeed(line_->Speed());
  // The line already runs at this speed, so closing the latch on the same divisor must not set it
  // again.
  appliedDivisor_ = divisor_;
  // The base for the first deltas: a carrier that is up from the start does not read as a change.
  lastModemStatus_ = ModemLines();
}

int64_t Uart8250::NowMs() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// With a lifetime of 50 ms and a reading taken at 1000, calls up to 1049 get the kept bits and the
// call at 1050 asks the line again. Without a lifetime the clock is not read at all.
uint8_t Uart8250::ModemLines() {
  const int lifetime = line_ != nullptr ? line_->ModemStatusLifetimeMs() : 0;
  if (lifetime <= 0) return LineStatusBits(line_);
  const int64_t now = NowMs();
  if (!modemAsked_ || now - modemAskedAt_ >= lifetime) {
    modemLines_ = LineStatusBits(line_);
    modemAskedAt_ = now;
    modemAsked_ = true;
  }
  return modemLines_;
}

void Uart8250::LineChanged() {
  modemAsked_ = false;
  modemChangeUnread_ = true;
}

// Leaves lastModemStatus_ alone, so the next MSR read can still show the delta bits for the change
// found here.
void Uart8250::LookAtModemLines() {
  modemAsked_ = false;
  if (((ModemLines() ^ lastModemStatus_) & kMsrLineBits) != 0) modemChangeUnread_ = true;
}

uint8_t Uart8250::Read(uint8_t offset) {
  switch (offset & 7) {
    case urData:
      // Reading the latch leaves dataReady_ as it is, so a received byte still waits when the
      // latch closes.
      if (DivisorLatchSelected()) return static_cast<uint8_t>(divisor_);
      // An empty buffer reads as the last byte received, as on the chip.
      dataReady_ = false;
      return receiveBuffer_;
    case urInterruptEnable:
      if (DivisorLatchSelected()) return static_cast<uint8_t>(divisor_ >> 8);
      return interruptEnable_;
    case urInterruptId:
      // With the interrupt disabled, the byte stays on the line, and reading this register has no
      // effect on it.
      if ((interruptEnable_ & kIerReceivedData) != 0) FetchFromLine();
      return InterruptPending() ? kIirReceivedData : kIirNonePending;
    case urLineControl:
      return lineControl_;
    case urModemControl:
      return modemControl_;
    case urLineStatus:
      // A polling reader learns of a byte here, so this is where it arrives.
      FetchFromLine();
      return static_cast<uint8_t>((dataReady_ ? kLsrDataReady : 0) | kLsrTransmitEmpty |
                                  kLsrTransmitterIdle);
    case urModemStatus:
      return ReadModemStatus();
    default:
      return scratch_;
  }
}

void Uart8250::Write(uint8_t offset, uint8_t value) {
  switch (offset & 7) {
    case urData:
      if (DivisorLatchSelected()) {
        // Replaces one half and keeps the other, so the two halves may be written in either order.
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
      } else if (line_ != nullptr) {
        line_->Send(value);
      }
      break;
    case urInterruptEnable:
      if (DivisorLatchSelected()) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
      } else {
        interruptEnable_ = value & 0x0F;
      }
      break;
    case urInterruptId:
      break;  // read only (the FIFO control register of a 16550)
    case urLineControl:
      WriteLineControl(value);
      break;
    case urModemControl:
      WriteModemControl(value);
      break;
    case urLineStatus:
    case urModemStatus:
      break;  // status registers: writes have no effect here
    default:
      scratch_ = value;
      break;
  }
}

// A full buffer returns at once without touching the line, so an unread byte is never overwritten.
bool Uart8250::FetchFromLine() {
  if (dataReady_) return true;
  if (line_ == nullptr || !lineReadable_) return false;
  std::optional<uint8_t> byte = line_->Receive();
  if (!byte) {
    // Dry: a line with a descriptor is asked again once a wait finds it
    // readable.
    if (line_->WaitDescriptor() >= 0) lineReadable_ = false;
    return false;
  }
  receiveBuffer_ = *byte;
  dataReady_ = true;
  return true;
}

bool Uart8250::InterruptPending() const {
  return dataReady_ && (interruptEnable_ & kIerReceivedData) != 0;
}

void Uart8250::WriteLineControl(uint8_t value) {
  bool wasLatched = DivisorLatchSelected();
  lineControl_ = value;
  // Acts only when DLAB goes from set to clear; other writes just store the value.
  if (!wasLatched || DivisorLatchSelected()) return;
  // Divisors are compared, not speeds: a line at 230400 has divisor 1, and writing 1 back would
  // otherwise slow it to 115200.
  if (line_ != nullptr && divisor_ != 0 && divisor_ != appliedDivisor_) {
    line_->SetSpeed(kClockRate / divisor_);
    appliedDivisor_ = divisor_;
  }
}

void Uart8250::WriteModemControl(uint8_t value) {
  // Bits 5 to 7 are dropped and read back as 0.
  modemControl_ = value & 0x1F;
  // DTR and RTS are never lowered on the line: only the first raise counts.
  if ((value & (kMcrDtr | kMcrRts)) != 0 && !dtrRtsRaised_ && line_ != nullptr) {
    line_->RaiseDtrRts();
    dtrRtsRaised_ = true;
  }
}

// The new reading replaces the old one, so a change shows in one read. From 0xB0 to 0x20 the
// changed bits are 0x90, which give deltas 0x09 and a result of 0x29.
uint8_t Uart8250::ReadModemStatus() {
  modemChangeUnread_ = false;
  uint8_t now = ModemLines();
  uint8_t changed = static_cast<uint8_t>((now ^ lastModemStatus_) & kMsrLineBits);
  lastModemStatus_ = now;
  uint8_t deltas = 0;
  if ((changed & kMsrCts) != 0) deltas |= kMsrDeltaCts;
  if ((changed & kMsrDsr) != 0) deltas |= kMsrDeltaDsr;
  if ((changed & kMsrDcd) != 0) deltas |= kMsrDeltaDcd;
  return static_cast<uint8_t>(now | deltas);
}

}  // namespace kw::platform
