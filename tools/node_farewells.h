// The callers kestrowa-node turns away: each is told in one line why, its
// side of the connection is closed, and what it still sends is read and
// dropped until it hangs up, so that the close is orderly and the line is
// not lost to a reset. Every such socket gets a bounded amount of work per
// wake-up (one read), a byte allowance and a deadline: at either it is
// closed, whether or not the caller is still sending, so no caller can keep
// the front end from its calls. At most kMaxFarewells sockets are held, and
// at most kMaxFarewellsPerAddress from one address; a caller beyond those is
// closed at once without a word. Time is passed in, so tests set it.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kw::tools {

using FrontEndClock = std::chrono::steady_clock;

inline constexpr size_t kMaxFarewells = 64;
inline constexpr size_t kMaxFarewellsPerAddress = 8;
// Long enough to read one line and hang up.
inline constexpr std::chrono::seconds kFarewellLinger{2};
// More than a client's telnet replies and a typed line or two.
inline constexpr size_t kFarewellAllowance = 16 * 1024;
inline constexpr size_t kFarewellReadSize = 4096;

class Farewells {
 public:
  Farewells() = default;
  Farewells(const Farewells&) = delete;
  Farewells& operator=(const Farewells&) = delete;
  ~Farewells() { CloseAll(); }

  // Takes `fd` (a connected socket) from `address` (the peer's host), tells
  // it `line` and half-closes it; false when it was closed at once instead,
  // there being no room for it.
  bool Add(int fd, const std::string& address, const std::string& line,
           FrontEndClock::time_point now);

  // Appends one entry per socket held to `watched`, in order.
  void Watch(std::vector<pollfd>& watched) const;
  // Serves the sockets with the results of the poll of the entries Watch
  // appended (`revents` in the same order, as many as were appended): one
  // read for each readable one, then every socket at its end, over its
  // allowance or past its deadline is closed.
  void Serve(std::span<const pollfd> revents, FrontEndClock::time_point now);

  std::optional<FrontEndClock::time_point> NextDeadline() const;
  size_t size() const { return held_.size(); }
  void CloseAll();

 private:
  struct Farewell {
    int fd;
    std::string address;
    FrontEndClock::time_point closeAt;
    size_t read = 0;
  };
  std::vector<Farewell> held_;
};

// How many callers turned away are logged one by one: at most kLines in a
// second; the others are counted and told in one line at the next that may be.
class TurnedAwayLogAllowance {
 public:
  static constexpr int kLines = 20;

  // True when this one may be logged. `unlogged` is set to the count to
  // report first (0 for none).
  bool Allow(FrontEndClock::time_point now, int64_t& unlogged);
  // The count left unreported by now, if any, which is then reported.
  int64_t TakeUnlogged(FrontEndClock::time_point now);
  // When TakeUnlogged next has a count to give; nullopt for none.
  std::optional<FrontEndClock::time_point> NextReport() const;

 private:
  FrontEndClock::time_point windowStart_{};
  int lines_ = 0;
  int64_t unlogged_ = 0;
};

}  // namespace kw::tools
