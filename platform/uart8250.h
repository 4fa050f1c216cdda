// A model of an 8250-family UART (8250/16450 register layout) in front of a
// SerialLine. Registers, as offsets from the base address:
//   0  RBR (read) / THR (write); DLL while LCR bit 7 (DLAB) is set
//   1  IER; DLM while DLAB is set
//   2  IIR, read only: 0x01 nothing pending, 0x04 received data available
//   3  LCR          4  MCR          5  LSR          6  MSR          7  scratch
// Sending is immediate: a THR write hands the byte to the line, so LSR bits
// 5 (THRE) and 6 (TEMT) are always set.
//
// The divisor latch starts at 115200 / the line's speed (a speed of 0 reads
// as divisor 0; a speed above 115200 reads as 1, the fastest the latch can
// say; a speed too slow for 16 bits reads as 0xFFFF). A divisor written while
// DLAB is set takes effect when DLAB is cleared, so the line never runs at a
// half-written speed; an unchanged or zero divisor leaves the line's speed.
//
// Receiving: the owner moves line bytes in one at a time with
// FetchFromLine(), which takes a byte only while the receive buffer is empty.
// Only the received-data interrupt (IER bit 0) is modelled; IER bits 1-3 are
// kept and read back but raise nothing. Loopback (MCR bit 4) is not modelled.
// A UART without a line shows no carrier, CTS or DSR and never receives.
//
// Asking a hosted line costs a system call, and the driver reads LSR, MSR
// and IIR around every byte. So a line with a wait descriptor, once it has
// had nothing to give, is asked again only after the owner says a wait found
// it readable (LineReadable); and the modem status lines stand as last asked
// for the line's ModemStatusLifetimeMs, unless the owner says a wait saw the
// other side go (LineChanged). Lines without a descriptor or a lifetime (the
// sim line) are asked every time.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/serial_line.h"

namespace kw::platform {

enum UartRegister : uint8_t {
  urData = 0,             // RBR / THR / DLL
  urInterruptEnable = 1,  // IER / DLM
  urInterruptId = 2,
  urLineControl = 3,
  urModemControl = 4,
  urLineStatus = 5,
  urModemStatus = 6,
  urScratch = 7,
};

class Uart8250 {
 public:
  static constexpr uint32_t kClockRate = 115200;  // speed = kClockRate / divisor

  static constexpr uint8_t kIerReceivedData = 0x01;
  static constexpr uint8_t kIirNonePending = 0x01;
  static constexpr uint8_t kIirReceivedData = 0x04;
  static constexpr uint8_t kLcrDivisorLatch = 0x80;
  static constexpr uint8_t kMcrDtr = 0x01;
  static constexpr uint8_t kMcrRts = 0x02;
  static constexpr uint8_t kMcrOut2 = 0x08;
  static constexpr uint8_t kLsrDataReady = 0x01;
  static constexpr uint8_t kLsrTransmitEmpty = 0x20;
  static constexpr uint8_t kLsrTransmitterIdle = 0x40;
  static constexpr uint8_t kMsrDeltaCts = 0x01;
  static constexpr uint8_t kMsrDeltaDsr = 0x02;
  static constexpr uint8_t kMsrDeltaDcd = 0x08;
  static constexpr uint8_t kMsrCts = 0x10;
  static constexpr uint8_t kMsrDsr = 0x20;
  static constexpr uint8_t kMsrDcd = 0x80;

  // Milliseconds on a clock that never goes back; the steady clock unless
  // a test gives its own.
  using MonotonicClock = std::function<int64_t()>;

  // `line` may be null (no line could be opened); it must outlive the UART.
  Uart8250(uint16_t baseAddress, SerialLine* line, MonotonicClock clock = {});
  Uart8250(const Uart8250&) = delete;
  Uart8250& operator=(const Uart8250&) = delete;

  // Register access by offset 0-7 (higher bits of `offset` are ignored).
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  // Takes one byte from the line into the empty receive buffer; true when
  // the buffer holds a byte afterwards.
  bool FetchFromLine();
  // The received-data interrupt is enabled and a byte waits in the buffer.
  bool InterruptPending() const;
  // A wait found the line readable: it is asked for bytes again.
  void LineReadable() { lineReadable_ = true; }
  // A wait saw the line's other side go: the next MSR read asks the line.
  void LineChanged();
  // The owner looks at a line whose modem lines change without a wait
  // seeing it (its watch interval came round): they are asked now, and a
  // change since the program last read MSR counts as unread.
  void LookAtModemLines();
  // The line will be asked at the next fetch (it has not run dry since a
  // wait found it readable).
  bool lineReadable() const { return lineReadable_; }
  // LineChanged() came after the last MSR read: the program has not looked.
  bool modemChangeUnread() const { return modemChangeUnread_; }
  bool DataReady() const { return dataReady_; }
  // OUT2 gates the UART's interrupt onto the bus on a PC.
  bool Out2() const { return (modemControl_ & kMcrOut2) != 0; }

  uint16_t baseAddress() const { return baseAddress_; }
  SerialLine* line() const { return line_; }
  uint16_t divisor() const { return divisor_; }
  uint8_t interruptEnable() const { return interruptEnable_; }
  uint8_t lineControl() const { return lineControl_; }
  uint8_t modemControl() const { return modemControl_; }

  // The divisor latch value that stands for `bitsPerSecond`, as above.
  static uint16_t DivisorForSpeed(uint32_t bitsPerSecond);

 private:
  bool DivisorLatchSelected() const { return (lineControl_ & kLcrDivisorLatch) != 0; }
  void WriteLineControl(uint8_t value);
  void WriteModemControl(uint8_t value);
  uint8_t ReadModemStatus();
  // The line's CTS, DSR and DCD as MSR bits, asked or as last asked.
  uint8_t ModemLines();
  int64_t NowMs() const;

  uint16_t baseAddress_;
  SerialLine* line_;
  uint8_t receiveBuffer_ = 0;
  bool dataReady_ = false;
  uint8_t interruptEnable_ = 0;
  uint8_t lineControl_ = 0x03;  // 8 data bits, no parity, 1 stop bit
  uint8_t modemControl_ = 0;
  uint8_t scratch_ = 0;
  uint16_t divisor_ = 0;
  uint16_t appliedDivisor_ = 0;  // the divisor the line's speed stands for
  uint8_t lastModemStatus_ = 0;  // for the delta bits
  bool dtrRtsRaised_ = false;
  MonotonicClock clock_;
  bool lineReadable_ = true;
  uint8_t modemLines_ = 0;    // as last asked
  int64_t modemAskedAt_ = 0;  // when, in ms
  bool modemAsked_ = false;   // false: ask at the next MSR read
  bool modemChangeUnread_ = false;
};

}  // namespace kw::platform
