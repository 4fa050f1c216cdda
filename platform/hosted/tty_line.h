// A line on a terminal device: a serial port (/dev/ttyS0, /dev/ttyUSB0), a
// tty the BBS handed over, or a pty. The device is put in raw mode with
// CLOCAL (the carrier is read, not obeyed), no flow control in the kernel
// (the driver watches CTS and DSR itself) and HUPCL cleared, so closing it
// never hangs the caller up. Carrier, CTS and DSR come from the modem lines
// (TIOCMGET); a pty has none, and then carrier means the other side is still
// there and CTS and DSR are on. When the line goes, the device's former
// settings come back, HUPCL still cleared and the speed as the door left it;
// an end that cannot unwind does the same (terminal_restore.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/hosted/line_io.h"
#include "platform/hosted/stream_line.h"
#include "platform/serial_line.h"

namespace kw::platform::hosted {

class TtyLine final : public SerialLine {
 public:
  struct Opened {
    std::unique_ptr<TtyLine> line;  // null on failure
    std::string reason;             // why not, for the SysOp
  };

  // Opens `path` without becoming its controlling terminal and without
  // waiting for carrier.
  static Opened Open(const std::string& path);
  // Takes over a tty descriptor; it is closed at the end only when owned.
  static Opened Adopt(int descriptor, DescriptorOwnership ownership);
  ~TtyLine() override;

  std::optional<uint8_t> Receive() override { return io_.ReadByte(); }
  void Send(uint8_t byte) override { io_.WriteByte(byte); }
  void Flush() override { io_.Flush(); }
  bool CarrierDetect() override;
  bool ClearToSend() override;
  bool DataSetReady() override;
  // The output speed in bits per second; 0 when hung up (B0).
  uint32_t Speed() override;
  // Standard speeds (50 to 115200 and the faster termios ones) only; any
  // other is left alone, since termios cannot say it.
  void SetSpeed(uint32_t bitsPerSecond) override;
  void RaiseDtrRts() override;
  int WaitDescriptor() const override { return io_.hungUp() ? -1 : io_.descriptor(); }
  int ModemStatusLifetimeMs() const override { return kModemStatusLifetimeMs; }
  // Modem lines change without waking a poll(): the carrier is looked at
  // every kCarrierWatchMs, and while CTS or DSR holds the sending back, every
  // kFlowWatchMs.
  int WatchIntervalMs() const override;

  bool hasModemLines() const { return hasModemLines_; }

  static constexpr int kCarrierWatchMs = 100;
  static constexpr int kFlowWatchMs = 15;

 private:
  struct SavedSettings;

  TtyLine(int descriptor, DescriptorOwnership ownership, std::unique_ptr<SavedSettings> saved,
          bool hasModemLines);
  // The modem line bits, or nullopt when they cannot be read.
  std::optional<int> ModemLines() const;

  LineIo io_;
  DescriptorOwnership ownership_;
  std::unique_ptr<SavedSettings> saved_;
  bool hasModemLines_;
  bool ctsOff_ = false;  // as last read
  bool dsrOff_ = false;
};

// The termios speed constant for `bitsPerSecond`, if there is one, and back.
std::optional<uint32_t> SpeedConstant(uint32_t bitsPerSecond);
uint32_t SpeedOfConstant(uint32_t constant);

}  // namespace kw::platform::hosted
