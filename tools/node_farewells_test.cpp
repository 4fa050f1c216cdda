/*
 * Drives both classes with made-up times, so deadlines and windows are tested without sleeping. A
 * Caller keeps one end of a real socket pair and hands the other to Farewells::Add; PollAndServe
 * plays one wake-up of the front end, and the Caller's end then shows what was said and whether
 * the far end is half or fully closed. The log allowance needs no sockets, only times that cross
 * one window.
 */
#include "tools/node_farewells.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kw::tools {
namespace {

using namespace std::chrono_literals;

// A caller's end of a connection the front end turns away.
struct Caller {
  int fd = -1;
  int farEnd = -1;  // handed to Farewells

  Caller() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    fd = ends[0];
    farEnd = ends[1];
  }
  // farEnd is left alone: Add takes it over, and a second close could hit a number already in use
  // again.
  ~Caller() { close(fd); }

  // What has arrived, and whether the other side has closed its sending.
  std::string Received(bool* ended = nullptr) const {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      text.append(buffer, static_cast<size_t>(n));
    }
    // The loop stops with 0 at the other side's orderly end and with -1 when nothing more has
    // arrived yet.
    if (ended != nullptr) *ended = n == 0;
    return text;
  }
  void Send(size_t bytes) const {
    const std::string data(bytes, 'x');
    ASSERT_EQ(send(fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes));
  }
  // True once the front end has closed its end entirely.
  bool Closed() const {
    // A half-closed far end still takes the byte; EPIPE comes only once it is gone. On an open
    // connection the byte stays behind for the next Serve to read.
    return send(fd, "y", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EPIPE;
  }
};

// One poll of what `farewells` watches, then Serve at `now`.
void PollAndServe(Farewells& farewells, FrontEndClock::time_point now) {
  std::vector<pollfd> watched;
  farewells.Watch(watched);
  poll(watched.data(), watched.size(), 0);
  farewells.Serve(watched, now);
}

TEST(FarewellsTest, TheCallerIsToldHalfClosedAndLetGoAtItsEndOrDeadline) {
  const FrontEndClock::time_point start{};
  Farewells farewells;
  Caller hangsUp, staysSilent;
  ASSERT_TRUE(farewells.Add(hangsUp.farEnd, "a", "All 4 nodes are busy.\r\n", start));
  ASSERT_TRUE(farewells.Add(staysSilent.farEnd, "b", "busy\r\n", start + 1s));
  bool ended = false;
  EXPECT_EQ(hangsUp.Received(&ended), "All 4 nodes are busy.\r\n");
  EXPECT_TRUE(ended);
  EXPECT_EQ(farewells.NextDeadline(), start + kFarewellLinger);

  // Telnet replies are read and dropped; the hang-up closes it.
  hangsUp.Send(12);
  shutdown(hangsUp.fd, SHUT_WR);
  // The first wake-up reads the 12 bytes, the second reads 0 and closes, since Serve does one read
  // per socket.
  PollAndServe(farewells, start + 100ms);
  PollAndServe(farewells, start + 100ms);
  EXPECT_EQ(farewells.size(), 1u);
  EXPECT_TRUE(hangsUp.Closed());

  // Added at 1 s with 2 s to linger: still held at 2.999 s, closed at exactly 3 s.
  PollAndServe(farewells, start + 1s + kFarewellLinger - 1ms);
  EXPECT_EQ(farewells.size(), 1u);
  EXPECT_FALSE(staysSilent.Closed());
  PollAndServe(farewells, start + 1s + kFarewellLinger);
  EXPECT_EQ(farewells.size(), 0u);
  EXPECT_TRUE(staysSilent.Closed());
  EXPECT_EQ(farewells.NextDeadline(), std::nullopt);
}

TEST(FarewellsTest, ACallerWhoKeepsSendingGetsOneReadAWakeAndIsClosedPastItsAllowance) {
  const FrontEndClock::time_point start{};
  Farewells farewells;
  Caller streams;
  ASSERT_TRUE(farewells.Add(streams.farEnd, "a", "busy\r\n", start));
  streams.Send(3 * kFarewellReadSize);
  int waiting = 0;
  ASSERT_EQ(ioctl(streams.farEnd, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, static_cast<int>(3 * kFarewellReadSize));
  PollAndServe(farewells, start);
  ASSERT_EQ(ioctl(streams.farEnd, FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, static_cast<int>(2 * kFarewellReadSize));

  // Still readable, still within its deadline: closed once past the bytes a
  // telnet client would send.
  size_t sent = 3 * kFarewellReadSize;
  // Each wake-up finds at least 4096 bytes to read. With 4096 read before the loop, the totals are
  // 8192, 12288, 16384 and 20480, and the fourth passes the allowance of 16384. The bound of 100
  // ends the loop if the socket is never closed.
  for (int wake = 0; wake < 100 && farewells.size() == 1; ++wake) {
    if (sent < 2 * kFarewellAllowance) {
      streams.Send(kFarewellReadSize);
      sent += kFarewellReadSize;
    }
    PollAndServe(farewells, start + 1ms);
  }
  EXPECT_EQ(farewells.size(), 0u);
  EXPECT_TRUE(streams.Closed());
}

TEST(FarewellsTest, HoldsABoundedNumberInAllAndFromOneAddress) {
  const FrontEndClock::time_point start{};
  Farewells farewells;
  std::vector<Caller> callers(kMaxFarewells + 1);
  for (size_t at = 0; at < kMaxFarewellsPerAddress; ++at) {
    EXPECT_TRUE(farewells.Add(callers[at].farEnd, "flood", "busy\r\n", start));
  }
  // One more from the same address: closed without a word.
  Caller extra;
  EXPECT_FALSE(farewells.Add(extra.farEnd, "flood", "busy\r\n", start));
  bool ended = false;
  EXPECT_EQ(extra.Received(&ended), "");
  EXPECT_TRUE(ended);
  // Eight are held already, so 56 more from different addresses fill the 64 without meeting the
  // per-address limit.
  for (size_t at = kMaxFarewellsPerAddress; at < kMaxFarewells; ++at) {
    EXPECT_TRUE(farewells.Add(callers[at].farEnd, "host" + std::to_string(at), "busy\r\n", start));
  }
  EXPECT_EQ(farewells.size(), kMaxFarewells);
  EXPECT_FALSE(farewells.Add(callers.back().farEnd, "another", "busy\r\n", start));
  EXPECT_EQ(farewells.size(), kMaxFarewells);
  farewells.CloseAll();
  EXPECT_EQ(farewells.size(), 0u);
  EXPECT_TRUE(callers.front().Closed());
}

TEST(TurnedAwayLogAllowanceTest, LogsAFewASecondAndCountsTheRest) {
  TurnedAwayLogAllowance allowance;
  // Ten seconds past the zero windowStart_, so the first Allow opens a new window at start.
  const FrontEndClock::time_point start = FrontEndClock::time_point{} + 10s;
  int64_t unlogged = -1;
  for (int line = 0; line < TurnedAwayLogAllowance::kLines; ++line) {
    EXPECT_TRUE(allowance.Allow(start + std::chrono::milliseconds(line), unlogged));
    EXPECT_EQ(unlogged, 0);
  }
  for (int more = 0; more < 5; ++more) EXPECT_FALSE(allowance.Allow(start + 500ms, unlogged));
  EXPECT_EQ(allowance.NextReport(), start + 1s);
  EXPECT_EQ(allowance.TakeUnlogged(start + 999ms), 0);
  EXPECT_EQ(allowance.TakeUnlogged(start + 1s), 5);
  EXPECT_EQ(allowance.NextReport(), std::nullopt);
  // The report at 1 s also opened a new window, so this line is the first of its 20.
  EXPECT_TRUE(allowance.Allow(start + 1s, unlogged));
  EXPECT_EQ(unlogged, 0);
}

}  // namespace
}  // namespace kw::tools
