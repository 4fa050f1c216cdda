#include "platform/hosted/line_io.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/hosted/end_signals.h"
#include "platform/program_end.h"

namespace kw::platform::hosted {
namespace {

std::string Screen(size_t bytes) {
  std::string screen;
  for (size_t i = 0; i < bytes; ++i) screen.push_back(static_cast<char>('A' + i % 26));
  return screen;
}

void Collect(LineIo& line, const std::string& bytes) {
  for (char c : bytes) ASSERT_TRUE(line.WriteByte(static_cast<uint8_t>(c)));
}

// A sequenced-packet pair keeps every write the line makes as one message,
// so the peer sees how the bytes were handed to the kernel.
class LineWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    ours = pair[0];
    peer = pair[1];
  }
  void TearDown() override {
    close(ours);
    close(peer);
  }
  // Every write that has reached the peer so far, one per message.
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    std::string buffer(2 * LineIo::kSendBlock, '\0');
    for (;;) {
      ssize_t count = recv(peer, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (count <= 0) return writes;
      writes.emplace_back(buffer.data(), static_cast<size_t>(count));
    }
  }

  int ours = -1;
  int peer = -1;
};

TEST_F(LineWritesTest, ABurstGoesOutInOneWriteAtFlush) {
  LineIo line(ours, /*isSocket=*/true);
  Collect(line, "\x1b[0;32mWelcome\r\n");
  Collect(line, "to the board\r\n");
  EXPECT_TRUE(Writes().empty()) << "nothing is written before the flush";
  EXPECT_TRUE(line.Flush());
  EXPECT_EQ(Writes(), std::vector<std::string>{"\x1b[0;32mWelcome\r\nto the board\r\n"});
  EXPECT_TRUE(line.Flush());
  EXPECT_TRUE(Writes().empty()) << "an empty flush writes nothing";
}

TEST_F(LineWritesTest, FourKilobytesGoOutWithoutWaitingForTheFlush) {
  const std::string screen = Screen(LineIo::kSendBlock + 10);
  LineIo line(ours, /*isSocket=*/true);
  Collect(line, screen);
  EXPECT_EQ(Writes(), std::vector<std::string>{screen.substr(0, LineIo::kSendBlock)});
  line.Flush();
  EXPECT_EQ(Writes(), std::vector<std::string>{screen.substr(LineIo::kSendBlock)});
}

TEST_F(LineWritesTest, WhatIsLeftGoesOutWhenTheLineEnds) {
  {
    LineIo line(ours, /*isSocket=*/true);
    Collect(line, "Bye!\r\n");
  }
  EXPECT_EQ(Writes(), std::vector<std::string>{"Bye!\r\n"});
}

TEST_F(LineWritesTest, NothingIsCollectedOnceHungUp) {
  LineIo line(ours, /*isSocket=*/true);
  close(peer);
  peer = -1;
  Collect(line, "lost");
  EXPECT_FALSE(line.Flush());
  EXPECT_TRUE(line.hungUp());
  EXPECT_FALSE(line.WriteByte('x'));
}

// A front end on a Unix socket that reads only now and then: one-byte writes
// each took a whole buffer slot, so the socket was "full" after some 800
// bytes and the door waited for the reader. Collected, a screen fits many
// times over; the stall limit of 0 makes any wait for room a hang-up.
TEST(LateReader, AUnixSocketHoldsWholeScreensWithoutWaiting) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const std::string screens = Screen(16 * 1024);
  {
    LineIo line(pair[0], /*isSocket=*/true, /*stallLimitMs=*/0);
    for (size_t at = 0; at < screens.size(); at += 255) {
      Collect(line, screens.substr(at, 255));  // texts as the door writes them
    }
    EXPECT_TRUE(line.Flush());
    EXPECT_FALSE(line.hungUp()) << "the door never had to wait for the reader";
  }
  std::string received;
  char buffer[4096];
  for (ssize_t count; (count = recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
    received.append(buffer, static_cast<size_t>(count));
  }
  EXPECT_EQ(received.size(), screens.size());
  EXPECT_TRUE(received == screens);
  close(pair[0]);
  close(pair[1]);
}

// A stop asked while a flush waits for a caller who reads nothing ends the
// wait at once, and the line's end as the program unwinds does not wait
// again for what is left: the default stall limit (two minutes) would hold
// the test up if either waited.
TEST(StalledCaller, AStopEndsTheWaitAndTheUnwindingEndWaitsNoMore) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  char filler[4096] = {};
  while (send(pair[0], filler, sizeof filler, MSG_DONTWAIT) > 0) {
  }
  const int owner = 0;
  InstallEndSignals(&owner);
  int endSignal = 0;
  try {
    LineIo line(pair[0], /*isSocket=*/true);
    Collect(line, "more than fits");
    raise(SIGTERM);
    line.Flush();
    ADD_FAILURE() << "the flush went on after SIGTERM";
  } catch (const ProgramEnd& end) {
    endSignal = end.signal;
  }
  RemoveEndSignals(&owner);
  EXPECT_EQ(endSignal, SIGTERM);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
}  // namespace kw::platform::hosted
