// What stands behind a UART: the caller's line. Hosted lines are a tty, a pty
// or a socket; the sim line is a scripted caller.
#pragma once

#include <cstdint>
#include <optional>

namespace kw::platform {

class SerialLine {
 public:
  SerialLine() = default;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;
  virtual ~SerialLine() = default;

  // The next byte the caller sent, if one has arrived; never waits.
  virtual std::optional<uint8_t> Receive() = 0;
  // Sends one byte to the caller.
  virtual void Send(uint8_t byte) = 0;
  virtual bool CarrierDetect() = 0;
  virtual bool ClearToSend() = 0;
  virtual bool DataSetReady() = 0;
  // Speed in bits per second; the UART's divisor latch starts at it and
  // writing the latch sets it.
  virtual uint32_t Speed() = 0;
  virtual void SetSpeed(uint32_t bitsPerSecond) = 0;
  // The driver raised DTR and RTS (modem control). Lines are never lowered.
  virtual void RaiseDtrRts() = 0;
  // A descriptor that becomes readable when input arrives, for the hosted
  // time-slice release; -1 when there is none.
  virtual int WaitDescriptor() const { return -1; }
};

}  // namespace kw::platform
