#include "platform/hosted/line_io.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace kw::platform::hosted {

namespace {

// How long one wait for room lasts before the stall limit is looked at again.
constexpr int kRoomWaitSliceMs = 100;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void IgnoreBrokenPipes() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;

}  // namespace

LineFault LineFaultOf(int errorNumber) {
  switch (errorNumber) {
    case EINTR:
      return lfInterrupted;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case ENOBUFS:
      return lfWouldBlock;
    default:
      // EIO (a hung-up tty), EPIPE, ECONNRESET, ENOTCONN, EBADF and the rest:
      // nothing more can pass on this line.
      return lfHungUp;
  }
}

std::string HostErrorText(int errorNumber) {
  char text[256] = {};
  // The GNU strerror_r may return a static text instead of filling `text`.
  const char* message = strerror_r(errorNumber, text, sizeof text);
  return message != nullptr ? std::string(message) : std::string("error ") +
                                                         std::to_string(errorNumber);
}

int LastHostError() { return errno; }

LineIo::LineIo(int descriptor, bool isSocket, int stallLimitMs)
    : descriptor_(descriptor), isSocket_(isSocket), stallLimitMs_(stallLimitMs) {
  if (!isSocket_) IgnoreBrokenPipes();
}

short LineIo::PollFor(short events, int timeoutMs) const {
  pollfd entry{descriptor_, events, 0};
  for (;;) {
    int ready = poll(&entry, 1, timeoutMs);
    if (ready > 0) return entry.revents;
    if (ready == 0) return 0;
    if (LineFaultOf(errno) != lfInterrupted) return POLLERR;
  }
}

bool LineIo::Fill() {
  if (drained_) return false;
  if (!isSocket_ && (PollFor(POLLIN, 0) & (POLLIN | kGone)) == 0) return false;
  for (;;) {
    ssize_t count = isSocket_ ? recv(descriptor_, buffer_.data(), buffer_.size(), MSG_DONTWAIT)
                              : read(descriptor_, buffer_.data(), buffer_.size());
    if (count > 0) {
      head_ = 0;
      size_ = static_cast<size_t>(count);
      return true;
    }
    if (count < 0) {
      LineFault fault = LineFaultOf(errno);
      if (fault == lfInterrupted) continue;
      if (fault == lfWouldBlock) return false;
    }
    drained_ = true;
    hungUp_ = true;
    return false;
  }
}

std::optional<uint8_t> LineIo::ReadByte() {
  if (!Buffered() && !Fill()) return std::nullopt;
  return buffer_[head_++];
}

bool LineIo::WaitForRoom(int64_t stallStartMs) {
  for (;;) {
    int64_t waited = NowMs() - stallStartMs;
    if (waited >= stallLimitMs_) break;
    int slice = static_cast<int>(std::min<int64_t>(kRoomWaitSliceMs, stallLimitMs_ - waited));
    short events = PollFor(POLLOUT, slice);
    if ((events & POLLOUT) != 0) return true;
    if ((events & kGone) != 0) break;
  }
  hungUp_ = true;
  return false;
}

bool LineIo::WriteByte(uint8_t byte) {
  if (hungUp_) return false;
  std::optional<int64_t> stallStart;
  for (;;) {
    bool mayWrite = true;
    if (!isSocket_) {
      // write() on a shared blocking descriptor could wait without bound.
      short events = PollFor(POLLOUT, 0);
      if ((events & POLLOUT) == 0) {
        if ((events & kGone) != 0) {
          hungUp_ = true;
          return false;
        }
        mayWrite = false;
      }
    }
    if (mayWrite) {
      ssize_t count = isSocket_ ? send(descriptor_, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL)
                                : write(descriptor_, &byte, 1);
      if (count == 1) return true;
      if (count < 0) {
        LineFault fault = LineFaultOf(errno);
        if (fault == lfInterrupted) continue;
        if (fault == lfHungUp) {
          hungUp_ = true;
          return false;
        }
      }
    }
    if (!stallStart) stallStart = NowMs();
    if (!WaitForRoom(*stallStart)) return false;
  }
}

bool LineIo::PeerConnected() {
  if (hungUp_) return false;
  short events = PollFor(isSocket_ ? POLLIN | POLLRDHUP : POLLIN, 0);
  if ((events & (kGone | POLLRDHUP)) != 0) hungUp_ = true;
  return !hungUp_;
}

}  // namespace kw::platform::hosted
