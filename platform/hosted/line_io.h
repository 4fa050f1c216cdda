// Byte I/O on the descriptor behind a hosted line (a socket, a pipe, a tty or
// a pty), shared by every hosted line: reads never wait; bytes to send are
// collected and handed to the kernel in one write at Flush, or once
// kSendBlock of them wait, so a screen costs a write or two instead of one a
// byte (and a Unix socket peer's buffer holds a screen, not a few hundred
// one-byte messages). A write waits with poll() only while the other side is
// full. A hang-up (EOF, EIO, a reset, POLLHUP) is remembered. The
// descriptor's own flags are left alone, since an inherited one is shared
// with the BBS: "never wait" comes from poll() before read(), or MSG_DONTWAIT
// on sockets. Broken pipes report as hang-ups, never as SIGPIPE.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kw::platform::hosted {

// What a failed host call on a line means for the line.
enum LineFault : uint8_t {
  lfInterrupted,  // try again at once
  lfWouldBlock,   // nothing now; later
  lfHungUp,       // the other side is gone
};

// The one place where errno becomes a line fault.
LineFault LineFaultOf(int errorNumber);
// errno as the text a SysOp reads ("No such file or directory").
std::string HostErrorText(int errorNumber);
// The errno of the last failed host call.
int LastHostError();

// How long a hosted line's carrier, CTS and DSR may stand as last asked. The
// driver asks before every byte it sends; a hang-up seen this much later is
// as if it had come this much later, and whatever is sent after a pause of
// this length (a wait, file work) is preceded by a fresh look.
inline constexpr int kModemStatusLifetimeMs = 10;

class LineIo {
 public:
  // A write that makes no progress for this long counts as a hang-up: a
  // caller whose side stopped reading must not hold the node for ever.
  static constexpr int kDefaultStallLimitMs = 120000;
  // Collected bytes are handed over once this many wait.
  static constexpr size_t kSendBlock = 4096;
  // How long the end of a call waits for the caller's client to close.
  static constexpr int kEndLingerMs = 1500;

  // `descriptor` stays the caller's to close. `isSocket` picks recv/send with
  // MSG_NOSIGNAL; other descriptors get SIGPIPE ignored for the process.
  LineIo(int descriptor, bool isSocket, int stallLimitMs = kDefaultStallLimitMs);
  // Hands over what is still collected (FinishSending).
  ~LineIo();
  LineIo(const LineIo&) = delete;
  LineIo& operator=(const LineIo&) = delete;

  // The next byte that has arrived, if any; never waits. Bytes that arrived
  // before a hang-up are still returned.
  std::optional<uint8_t> ReadByte();
  // Collects one byte to send; false when the line is hung up (the byte is
  // lost).
  bool WriteByte(uint8_t byte);
  // Hands every collected byte to the kernel, waiting for room while the
  // other side is full; false when the line is hung up (the bytes are lost).
  // An end asked by a signal meanwhile ends the wait: ProgramEnd
  // (end_signals.h) is raised.
  bool Flush();
  // The line's end: what is still collected goes out as at Flush, but a
  // program unwinding (a stop, a failure) only writes what fits at once, and
  // an end asked meanwhile is left to the signal handler's last resort. The
  // owner calls it before it puts the descriptor back or closes it.
  void FinishSending();
  // The orderly end of a call on a socket line, after FinishSending: what
  // the caller sent and nobody read is dropped, the sending side is shut
  // (the caller's client reads the end after the last screen: a FIN, where
  // closing with bytes unread would send a reset), and what still comes is
  // read and dropped until the client closes its side, `lingerMs` pass, or
  // an end is asked by a signal. Nothing on other lines, or once hung up.
  void EndCall(int lingerMs = kEndLingerMs);
  // Looks for a hang-up without reading; true while the other side is there.
  bool PeerConnected();
  // Data waits in this object's own buffer (poll() on the descriptor would
  // not show it).
  bool Buffered() const { return head_ < size_; }

  bool hungUp() const { return hungUp_; }
  int descriptor() const { return descriptor_; }

 private:
  // Reads what has arrived into the buffer; false when nothing did.
  bool Fill();
  // Reads and drops what has arrived; false once the other side has closed
  // (or the line failed).
  bool Discard();
  // Waits up to `timeoutMs` for `events`; returns the revents, 0 on time-out.
  short PollFor(short events, int timeoutMs) const;
  // Writes the collected bytes; `mayWait` false: only what fits at once.
  bool WriteOut(bool mayWait, bool mayEnd);
  // Waits for room to write; false (and hung up) when the wait must end.
  // `mayEnd`: a readable end-request descriptor raises ProgramEnd.
  bool WaitForRoom(int64_t stallStartMs, bool mayEnd);

  int descriptor_;
  bool isSocket_;
  int stallLimitMs_;
  std::array<uint8_t, 512> buffer_{};
  std::string outgoing_;  // collected, not yet written
  size_t head_ = 0;
  size_t size_ = 0;
  bool hungUp_ = false;
  bool drained_ = false;  // EOF or a failed read: nothing more will come
};

}  // namespace kw::platform::hosted
