#include "platform/hosted/line_io.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

#include "platform/hosted/end_signals.h"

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
  return message != nullptr ? std::string(message)
                            : std::string("error ") + std::to_string(errorNumber);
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

bool LineIo::WaitForRoom(int64_t stallStartMs, bool mayEnd) {
  for (;;) {
    int64_t waited = NowMs() - stallStartMs;
    if (waited >= stallLimitMs_) break;
    int slice = static_cast<int>(std::min<int64_t>(kRoomWaitSliceMs, stallLimitMs_ - waited));
    // A stop asked meanwhile must not wait for a caller who reads nothing.
    const int endRequest = mayEnd ? EndRequestDescriptor() : -1;
    std::array<pollfd, 2> waits{pollfd{descriptor_, POLLOUT, 0}, pollfd{endRequest, POLLIN, 0}};
    const int ready = poll(waits.data(), endRequest >= 0 ? 2 : 1, slice);
    if (ready < 0 && LineFaultOf(errno) != lfInterrupted) break;
    if (mayEnd) NoticeEndRequest();
    if (ready <= 0) continue;
    if ((waits[0].revents & POLLOUT) != 0) return true;
    if ((waits[0].revents & kGone) != 0) break;
  }
  hungUp_ = true;
  return false;
}

bool LineIo::WriteByte(uint8_t byte) {
  if (hungUp_) return false;
  outgoing_.push_back(static_cast<char>(byte));
  return outgoing_.size() < kSendBlock || Flush();
}

bool LineIo::Flush() { return WriteOut(/*mayWait=*/true, /*mayEnd=*/true); }

LineIo::~LineIo() { FinishSending(); }

void LineIo::FinishSending() {
  // Unwinding, the program is ending on a stop or a failure: what a stalled
  // caller cannot take now is dropped rather than holding the end up. An
  // ordinary end waits as any write does; a stop asked meanwhile then ends the
  // process from the signal handler's last resort, as no wait can raise it.
  WriteOut(/*mayWait=*/std::uncaught_exceptions() == 0, /*mayEnd=*/false);
}

bool LineIo::WriteOut(bool mayWait, bool mayEnd) {
  std::optional<int64_t> stallStart;
  while (!outgoing_.empty() && !hungUp_) {
    bool mayWrite = true;
    if (!isSocket_) {
      // write() on a shared blocking descriptor could wait without bound.
      short events = PollFor(POLLOUT, 0);
      if ((events & POLLOUT) == 0) {
        if ((events & kGone) != 0) {
          hungUp_ = true;
          break;
        }
        mayWrite = false;
      }
    }
    if (mayWrite) {
      ssize_t count = isSocket_ ? send(descriptor_, outgoing_.data(), outgoing_.size(),
                                       MSG_DONTWAIT | MSG_NOSIGNAL)
                                : write(descriptor_, outgoing_.data(), outgoing_.size());
      if (count > 0) {
        // Taken off at once, so that an end raised in a wait that follows
        // leaves nothing to be written twice.
        outgoing_.erase(0, static_cast<size_t>(count));
        stallStart.reset();  // progress: the stall limit counts afresh
        continue;
      }
      if (count < 0) {
        LineFault fault = LineFaultOf(errno);
        if (fault == lfInterrupted) continue;
        if (fault == lfHungUp) {
          hungUp_ = true;
          break;
        }
      }
    }
    if (!mayWait) break;
    if (!stallStart) stallStart = NowMs();
    if (!WaitForRoom(*stallStart, mayEnd)) break;
  }
  outgoing_.clear();
  return !hungUp_;
}

bool LineIo::Discard() {
  for (;;) {
    const ssize_t count = recv(descriptor_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
    if (count > 0) continue;
    if (count < 0) {
      const LineFault fault = LineFaultOf(errno);
      if (fault == lfInterrupted) continue;
      if (fault == lfWouldBlock) return true;
    }
    return false;
  }
}

void LineIo::EndCall(int lingerMs) {
  if (!isSocket_ || hungUp_) return;
  head_ = size_ = 0;
  if (!Discard()) return;
  if (shutdown(descriptor_, SHUT_WR) != 0) return;
  const int64_t until = NowMs() + lingerMs;
  for (int64_t now = NowMs(); now < until; now = NowMs()) {
    const int endRequest = EndRequestDescriptor();
    std::array<pollfd, 2> waits{pollfd{descriptor_, POLLIN | POLLRDHUP, 0},
                                pollfd{endRequest, POLLIN, 0}};
    const int ready = poll(waits.data(), endRequest >= 0 ? 2 : 1, static_cast<int>(until - now));
    if (ready < 0 && LineFaultOf(errno) != lfInterrupted) return;
    if (ready <= 0) continue;
    // A stop asked meanwhile is the signal handler's to raise; the end
    // does not wait for the client then.
    if ((waits[1].revents & POLLIN) != 0) return;
    if (!Discard()) return;
  }
}

bool LineIo::PeerConnected() {
  if (hungUp_) return false;
  short events = PollFor(isSocket_ ? POLLIN | POLLRDHUP : POLLIN, 0);
  if ((events & (kGone | POLLRDHUP)) != 0) hungUp_ = true;
  return !hungUp_;
}

}  // namespace kw::platform::hosted
