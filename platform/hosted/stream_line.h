// A line on a descriptor without modem lines: a connected stream socket, a
// pipe or a pty the BBS handed over. Carrier is "the other side is still
// there" (EOF, EIO or a reset ends it for good); CTS and DSR are always on.
// There is no speed to set: the line reads as 115200 bits per second, and a
// new speed is only remembered. An inherited descriptor is never shut down
// (the BBS may hold it too and go on with the caller), unless the run is the
// whole call (ecEndsWithRun: the caller's own telnet socket): then the call
// ends in order (LineIo::EndCall), unread input dropped, the sending side
// shut, a short wait for the client to close, so that the last screen is
// never lost to a reset. The descriptor is closed only when the line owns it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/hosted/line_io.h"
#include "platform/serial_line.h"

namespace kw::platform::hosted {

enum DescriptorOwnership : uint8_t { doBorrowed, doOwned };
// Whether the caller's connection outlives the run.
enum CallEnd : uint8_t { ceLeftOpen, ceEndsWithRun };

class StreamLine final : public SerialLine {
 public:
  static constexpr uint32_t kNominalSpeed = 115200;

  StreamLine(int descriptor, bool isSocket, DescriptorOwnership ownership,
             int stallLimitMs = LineIo::kDefaultStallLimitMs, CallEnd callEnd = ceLeftOpen);
  ~StreamLine() override;

  std::optional<uint8_t> Receive() override { return io_.ReadByte(); }
  void Send(uint8_t byte) override { io_.WriteByte(byte); }
  void Flush() override { io_.Flush(); }
  bool CarrierDetect() override { return io_.PeerConnected(); }
  bool ClearToSend() override { return true; }
  bool DataSetReady() override { return true; }
  uint32_t Speed() override { return speed_; }
  void SetSpeed(uint32_t bitsPerSecond) override { speed_ = bitsPerSecond; }
  void RaiseDtrRts() override {}
  // -1 once hung up, so that a wait does not wake at once for ever.
  int WaitDescriptor() const override { return io_.hungUp() ? -1 : io_.descriptor(); }
  int ModemStatusLifetimeMs() const override { return kModemStatusLifetimeMs; }

 private:
  LineIo io_;
  DescriptorOwnership ownership_;
  CallEnd callEnd_;
  uint32_t speed_ = kNominalSpeed;
};

}  // namespace kw::platform::hosted
