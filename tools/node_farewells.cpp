/*
 * Says one line to each socket it has room for, then drains it until it may be closed. Add sends
 * and half-closes, Watch lists the held sockets for poll, and Serve matches the results to held_
 * by position, so CloseAll must not come between Watch and Serve. The log allowance stands apart:
 * a one-second window that counts what it refuses.
 */
#include "tools/node_farewells.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kw::tools {

bool Farewells::Add(int fd, const std::string& address, const std::string& line,
                    FrontEndClock::time_point now) {
  const size_t fromAddress = static_cast<size_t>(std::count_if(
      held_.begin(), held_.end(), [&](const Farewell& held) { return held.address == address; }));
  // The socket belongs to this class from the call on, refused or not: the caller must not close
  // it again.
  if (held_.size() >= kMaxFarewells || fromAddress >= kMaxFarewellsPerAddress) {
    close(fd);
    return false;
  }
  // The line fits any socket's buffer; a caller who cannot take it loses it.
  [[maybe_unused]] const ssize_t sent =
      send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  // Only the sending side ends; receiving stays open so that Serve can go on reading.
  shutdown(fd, SHUT_WR);
  held_.push_back({fd, address, now + kFarewellLinger});
  return true;
}

void Farewells::Watch(std::vector<pollfd>& watched) const {
  for (const Farewell& held : held_) watched.push_back({held.fd, POLLIN, 0});
}

void Farewells::Serve(std::span<const pollfd> revents, FrontEndClock::time_point now) {
  std::vector<Farewell> kept;
  kept.reserve(held_.size());
  for (size_t index = 0; index < held_.size(); ++index) {
    Farewell& held = held_[index];
    bool ended = false;
    // A socket added after Watch has no result yet and is only held to its deadline.
    if (index < revents.size() && revents[index].revents != 0) {
      char buffer[kFarewellReadSize];
      const ssize_t n = recv(held.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        held.read += static_cast<size_t>(n);
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        ended = true;
      }
    }
    // Four full reads make 16384, exactly the allowance, and the socket stays; one byte more
    // closes it.
    if (ended || held.read > kFarewellAllowance || now >= held.closeAt) {
      close(held.fd);
    } else {
      kept.push_back(std::move(held));
    }
  }
  held_ = std::move(kept);
}

std::optional<FrontEndClock::time_point> Farewells::NextDeadline() const {
  std::optional<FrontEndClock::time_point> next;
  for (const Farewell& held : held_) {
    if (!next || held.closeAt < *next) next = held.closeAt;
  }
  return next;
}

void Farewells::CloseAll() {
  for (const Farewell& held : held_) close(held.fd);
  held_.clear();
}

bool TurnedAwayLogAllowance::Allow(FrontEndClock::time_point now, int64_t& unlogged) {
  // An old window has to be renewed first, or its full lines_ would refuse this caller too.
  unlogged = TakeUnlogged(now);
  if (lines_ < kLines) {
    ++lines_;
    return true;
  }
  ++unlogged_;
  return false;
}

int64_t TurnedAwayLogAllowance::TakeUnlogged(FrontEndClock::time_point now) {
  if (now - windowStart_ < std::chrono::seconds(1)) return 0;
  windowStart_ = now;
  lines_ = 0;
  const int64_t count = unlogged_;
  unlogged_ = 0;
  return count;
}

std::optional<FrontEndClock::time_point> TurnedAwayLogAllowance::NextReport() const {
  if (unlogged_ == 0) return std::nullopt;
  return windowStart_ + std::chrono::seconds(1);
}

}  // namespace kw::tools
