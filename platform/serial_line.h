// What stands behind a UART: the caller's line. Hosted lines are a tty, a pty
// or a socket; the sim line is a scripted caller.
//
// A hosted line collects what Send is given and hands it to the kernel in one
// write at Flush (or once a few KB wait), since every write is a system call
// and the driver sends byte by byte; the machine flushes whenever the program
// waits. Asking a hosted line for bytes or for its modem lines costs a system
// call too, so the UART asks only as often as the line says it need be asked.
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
  // Sends one byte to the caller, or collects it for the next Flush.
  virtual void Send(uint8_t byte) = 0;
  // Hands every collected byte to the caller; the sim line sends at once.
  virtual void Flush() {}
  virtual bool CarrierDetect() = 0;
  virtual bool ClearToSend() = 0;
  virtual bool DataSetReady() = 0;
  // Speed in bits per second; the UART's divisor latch starts at it and
  // writing the latch sets it.
  virtual uint32_t Speed() = 0;
  virtual void SetSpeed(uint32_t bitsPerSecond) = 0;
  // The driver raised DTR and RTS (modem control). Lines are never lowered.
  virtual void RaiseDtrRts() = 0;
  // A descriptor that becomes readable when input arrives or the other side
  // goes, for the hosted time-slice release; -1 when there is none.
  virtual int WaitDescriptor() const { return -1; }
  // How long, in milliseconds, what CarrierDetect, ClearToSend and
  // DataSetReady said may stand before the UART asks again; 0: ask at every
  // modem status read.
  virtual int ModemStatusLifetimeMs() const { return 0; }
  // The longest a wait may go without looking at the line, in milliseconds,
  // for changes its descriptor does not show (the modem lines of a serial
  // port); -1 when the descriptor shows every change.
  virtual int WatchIntervalMs() const { return -1; }
  // The caller's terminal takes ANSI sequences and has been sent nothing
  // yet (a remote run for an ANSI caller, at its start). A line that must
  // know the terminal better may ask it now; it then says AskingTerminal
  // until it knows, and gives no bytes meanwhile. Other lines do nothing.
  virtual void TerminalTakesAnsi() {}
  // Still waiting for the terminal's answers; takes in what has arrived.
  virtual bool AskingTerminal() { return false; }
};

}  // namespace kw::platform
