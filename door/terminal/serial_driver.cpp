#include "door/terminal/serial_driver.h"

namespace kw {

namespace {

// 8250 registers, as offsets from the base address.
constexpr uint16_t kData = 0;             // receive buffer / transmit holding / divisor low
constexpr uint16_t kInterruptEnable = 1;  // also divisor high
constexpr uint16_t kInterruptId = 2;
constexpr uint16_t kLineControl = 3;
constexpr uint16_t kModemControl = 4;
constexpr uint16_t kLineStatus = 5;
constexpr uint16_t kModemStatus = 6;

constexpr uint8_t kDivisorLatchAccess = 0x80;  // line control bit 7
constexpr uint8_t kEightNoneOne = 0x03;
constexpr uint8_t kDtrRtsOut2 = 0x0B;
constexpr uint8_t kReceivedDataInterrupt = 0x01;
constexpr uint8_t kTransmitHoldingEmpty = 0x20;  // line status bit 5
constexpr uint8_t kClearToSend = 0x10;           // modem status bit 4
constexpr uint8_t kDataSetReady = 0x20;          // modem status bit 5
constexpr uint8_t kCarrierDetect = 0x80;         // modem status bit 7

// The first 8259.
constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kEndOfInterrupt = 0x20;

constexpr int32_t kUartClock = 115200;
constexpr int16_t kLastSlot = SerialDriver::kRingSlots - 1;

uint16_t Register(uint16_t base, uint16_t offset) { return static_cast<uint16_t>(base + offset); }

int16_t NextSlot(int16_t index) {
  return index < kLastSlot ? static_cast<int16_t>(index + 1) : int16_t{0};
}

}  // namespace

uint16_t SerialDriver::BaseFor(uint8_t portNumber) const {
  if (portNumber == 1) return 0x3F8;
  if (portNumber == 2) return 0x2F8;
  return customBase_;
}

uint8_t SerialDriver::IrqFor(uint8_t portNumber) const {
  if (portNumber == 1) return 4;
  if (portNumber == 2) return 3;
  return customIrq_;
}

uint8_t SerialDriver::MaskBit() const {
  // Lines 8-15 sit on the second controller, which this driver does not
  // program; such a line leaves the first controller's mask alone.
  return irqLine_ < 8 ? static_cast<uint8_t>(1u << irqLine_) : uint8_t{0};
}

uint8_t SerialDriver::VectorNumber() const { return static_cast<uint8_t>(irqLine_ + 8); }

void SerialDriver::SetCustomPort(uint16_t base, uint8_t irq) {
  customBase_ = base;
  customIrq_ = irq;
}

void SerialDriver::SetHardwareFlow(bool on) { hardwareFlow_ = on; }

int32_t SerialDriver::ReadPortSpeed(uint8_t portNumber) {
  const uint16_t base = BaseFor(portNumber);
  const uint8_t lineControl = pc_.In(Register(base, kLineControl));
  pc_.Out(Register(base, kLineControl), static_cast<uint8_t>(lineControl | kDivisorLatchAccess));
  const uint8_t low = pc_.In(Register(base, kData));
  const uint8_t high = pc_.In(Register(base, kInterruptEnable));
  pc_.Out(Register(base, kLineControl), lineControl);
  const int32_t divisor = high * 256 + low;
  // A latch that reads 0 names no speed; 0 tells the caller so instead of
  // dividing by zero.
  if (divisor == 0) return 0;
  return kUartClock / divisor;
}

void SerialDriver::OpenPort(uint8_t portNumber, int32_t speed) {
  if (portOpen_) ClosePort();
  portOpen_ = true;
  ringHead_ = 0;
  ringTail_ = 0;
  baseAddress_ = BaseFor(portNumber);
  irqLine_ = IrqFor(portNumber);

  // Clear whatever the UART has pending.
  pc_.In(Register(baseAddress_, kData));
  pc_.In(Register(baseAddress_, kInterruptId));
  pc_.In(Register(baseAddress_, kLineStatus));
  pc_.In(Register(baseAddress_, kModemStatus));

  // A speed below 10 (or one so high that the divisor comes out 0) makes no
  // divisor; the UART then keeps the speed the BBS programmed.
  const int32_t divisor = speed >= 10 ? (kUartClock / 10) / (speed / 10) : 0;
  if (divisor > 0) {
    pc_.DisableInterrupts();
    const uint8_t lineControl = pc_.In(Register(baseAddress_, kLineControl));
    pc_.Out(Register(baseAddress_, kLineControl),
            static_cast<uint8_t>(lineControl | kDivisorLatchAccess));
    pc_.Out(Register(baseAddress_, kData), static_cast<uint8_t>(divisor & 0xFF));
    pc_.Out(Register(baseAddress_, kInterruptEnable), static_cast<uint8_t>((divisor >> 8) & 0xFF));
    pc_.Out(Register(baseAddress_, kLineControl), lineControl);
    pc_.EnableInterrupts();
  }

  pc_.Out(Register(baseAddress_, kLineControl), kEightNoneOne);
  pc_.Out(Register(baseAddress_, kModemControl), kDtrRtsOut2);

  savedVector_ = pc_.GetVector(VectorNumber());
  pc_.SetVector(VectorNumber(), [this] { ReceiveInterrupt(); });

  pc_.DisableInterrupts();
  pc_.Out(kPicMask, static_cast<uint8_t>(pc_.In(kPicMask) & ~MaskBit()));
  pc_.Out(Register(baseAddress_, kInterruptEnable), kReceivedDataInterrupt);
  pc_.EnableInterrupts();

  pc_.Out(kPicCommand, kEndOfInterrupt);
}

void SerialDriver::ClosePort() {
  if (!portOpen_) return;
  pc_.DisableInterrupts();
  pc_.Out(Register(baseAddress_, kInterruptEnable), 0);
  pc_.Out(kPicMask, static_cast<uint8_t>(pc_.In(kPicMask) | MaskBit()));
  pc_.EnableInterrupts();
  pc_.SetVector(VectorNumber(), savedVector_);
  // Modem control is left alone: DTR and RTS stay raised and the caller stays
  // on line.
  portOpen_ = false;
}

bool SerialDriver::CarrierPresent() {
  return (pc_.In(Register(baseAddress_, kModemStatus)) & kCarrierDetect) != 0;
}

uint8_t SerialDriver::ReceiveByte() {
  while (ringTail_ == ringHead_) {
    if (!CarrierPresent()) return 0;
    pc_.ReleaseTimeSlice();
  }
  const uint8_t byte = receiveRing_[static_cast<size_t>(ringTail_)];
  ringTail_ = NextSlot(ringTail_);
  return byte;
}

void SerialDriver::SendText(std::string_view text) {
  constexpr uint8_t kFlowLines = kClearToSend | kDataSetReady;
  for (char c : text) {
    while ((pc_.In(Register(baseAddress_, kLineStatus)) & kTransmitHoldingEmpty) == 0) {
      if (!CarrierPresent()) return;
      pc_.ReleaseTimeSlice();
    }
    // The carrier is tested before every character, not only while the
    // transmitter is busy: a UART that sends at once never looks busy, and
    // a caller who has gone must not get the rest of the text. One modem
    // status read serves the carrier and the flow lines.
    for (;;) {
      const uint8_t status = pc_.In(Register(baseAddress_, kModemStatus));
      if ((status & kCarrierDetect) == 0) return;
      if (!hardwareFlow_ || (status & kFlowLines) == kFlowLines) break;
      pc_.ReleaseTimeSlice();
    }
    pc_.Out(Register(baseAddress_, kData), static_cast<uint8_t>(c));
  }
}

// One byte per interrupt, no status reads: the handler does the least
// possible. A ring that fills is overtaken and its unread bytes are lost.
void SerialDriver::ReceiveInterrupt() {
  receiveRing_[static_cast<size_t>(ringHead_)] = pc_.In(Register(baseAddress_, kData));
  ringHead_ = NextSlot(ringHead_);
  pc_.Out(kPicCommand, kEndOfInterrupt);
}

}  // namespace kw
