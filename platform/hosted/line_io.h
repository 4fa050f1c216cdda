// Byte I/O on the descriptor behind a hosted line (a socket, a pipe, a tty or
// a pty), shared by every hosted line: reads never wait, writes go straight
// through and wait with poll() only while the other side is full, and a
// hang-up (EOF, EIO, a reset, POLLHUP) is remembered. The descriptor's own
// flags are left alone, since an inherited one is shared with the BBS:
// "never wait" comes from poll() before read(), or MSG_DONTWAIT on sockets.
// Broken pipes report as hang-ups, never as SIGPIPE.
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

class LineIo {
 public:
  // A write that makes no progress for this long counts as a hang-up: a
  // caller whose side stopped reading must not hold the node for ever.
  static constexpr int kDefaultStallLimitMs = 120000;

  // `descriptor` stays the caller's to close. `isSocket` picks recv/send with
  // MSG_NOSIGNAL; other descriptors get SIGPIPE ignored for the process.
  LineIo(int descriptor, bool isSocket, int stallLimitMs = kDefaultStallLimitMs);
  LineIo(const LineIo&) = delete;
  LineIo& operator=(const LineIo&) = delete;

  // The next byte that has arrived, if any; never waits. Bytes that arrived
  // before a hang-up are still returned.
  std::optional<uint8_t> ReadByte();
  // Sends one byte; false when the line is hung up (the byte is lost).
  bool WriteByte(uint8_t byte);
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
  // Waits up to `timeoutMs` for `events`; returns the revents, 0 on time-out.
  short PollFor(short events, int timeoutMs) const;
  // Waits for room to write; false (and hung up) when the wait must end.
  bool WaitForRoom(int64_t stallStartMs);

  int descriptor_;
  bool isSocket_;
  int stallLimitMs_;
  std::array<uint8_t, 512> buffer_{};
  size_t head_ = 0;
  size_t size_ = 0;
  bool hungUp_ = false;
  bool drained_ = false;  // EOF or a failed read: nothing more will come
};

}  // namespace kw::platform::hosted
