/*
 * Exercises TtyLine over a pseudo-terminal, with the test holding the master end and the line
 * opening the slave by path. A second descriptor on the slave, observer, stays open throughout, so
 * settings can be compared while the line lives and after it is gone. Reads on either end poll
 * with a bounded number of idle rounds, so lost bytes show up as a short string and not as a hang.
 * The tests at the end need no pty and cover refused devices and the speed table.
 */
#include "platform/hosted/tty_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace kw::platform::hosted {
namespace {

// A pty pair: the line opens the slave by its path, as KESTROWA_LINE would
// name it; the test plays the caller on the master.
class PtyLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // The slave cannot be opened until the master has been granted and unlocked, in this order.
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slavePath = ptsname(master);
    // The slave as the BBS left it: cooked, hanging up on close.
    int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(slave, &settings), 0);
    // Set on purpose to the opposite of what the line wants; otherwise the checks on clearing and
    // restoring could pass without the line doing anything.
    settings.c_cflag |= HUPCL;
    settings.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &settings), 0);
    // While this is open, closing the line is not the last close of the slave, so the master sees
    // no hang-up.
    observer = slave;  // kept open to look at the settings afterwards
  }
  void TearDown() override {
    // A test that closes the master itself sets it to -1, which prevents a second close here.
    if (master >= 0) close(master);
    if (observer >= 0) close(observer);
  }
  std::unique_ptr<TtyLine> OpenLine() {
    TtyLine::Opened opened = TtyLine::Open(slavePath);
    EXPECT_TRUE(opened.line) << opened.reason;
    return std::move(opened.line);
  }
  std::string ReadMaster(size_t expected) {
    std::string bytes;
    char buffer[256];
    // Only rounds without data count as idle: 50 polls of 100 ms give up after about five seconds
    // of silence and return what has arrived.
    for (int idle = 0; idle < 50 && bytes.size() < expected;) {
      pollfd entry{master, POLLIN, 0};
      if (poll(&entry, 1, 100) <= 0) {
        ++idle;
        continue;
      }
      ssize_t count = read(master, buffer, sizeof buffer);
      if (count <= 0) break;
      bytes.append(buffer, static_cast<size_t>(count));
    }
    return bytes;
  }
  std::string ReceiveAll(SerialLine& line, size_t expected) {
    std::string bytes;
    for (int idle = 0; idle < 50 && bytes.size() < expected;) {
      // The line is asked before poll, since it may already hold bytes that the descriptor no
      // longer shows.
      if (std::optional<uint8_t> byte = line.Receive()) {
        bytes.push_back(static_cast<char>(*byte));
        continue;
      }
      // After a hang-up the descriptor is -1; poll skips negative entries and simply times out, so
      // the loop still ends.
      pollfd entry{line.WaitDescriptor(), POLLIN, 0};
      if (poll(&entry, 1, 100) <= 0) ++idle;
    }
    return bytes;
  }
  termios Settings() {
    termios settings{};
    EXPECT_EQ(tcgetattr(observer, &settings), 0);
    return settings;
  }

  int master = -1;
  int observer = -1;
  std::string slavePath;
};

TEST_F(PtyLineTest, CarriesRawBytesBothWays) {
  std::unique_ptr<TtyLine> line = OpenLine();
  ASSERT_TRUE(line);
  EXPECT_FALSE(line->hasModemLines());
  // Bytes a cooked terminal would act on: CR may be turned into LF, and 03 is the usual interrupt
  // key.
  const std::string fromCaller("a\r\x03\x1B[A\xFF\n", 8);
  ASSERT_EQ(write(master, fromCaller.data(), fromCaller.size()), 8);
  EXPECT_EQ(ReceiveAll(*line, 8), fromCaller) << "no line discipline in between";
  // The length is needed because of the NUL inside. On a cooked terminal the LF would typically
  // gain a CR in front.
  const std::string toCaller("x\r\n\x1B[2J\x00\xFF", 9);
  for (char c : toCaller) line->Send(static_cast<uint8_t>(c));
  line->Flush();
  EXPECT_EQ(ReadMaster(9), toCaller) << "no output processing either";
}

TEST_F(PtyLineTest, WhatIsLeftGoesOutBeforeTheLineIsPutBack) {
  {
    std::unique_ptr<TtyLine> line = OpenLine();
    ASSERT_TRUE(line);
    // There is no Flush, so the destructor must see the byte out. Sent after the cooked settings
    // returned, it could reach the master as CR LF.
    line->Send('\n');  // raw: no CR put before it
  }
  EXPECT_EQ(ReadMaster(1), "\n");
}

TEST_F(PtyLineTest, CarrierLastsWhileTheOtherSideIsThere) {
  std::unique_ptr<TtyLine> line = OpenLine();
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->CarrierDetect());
  EXPECT_TRUE(line->ClearToSend());
  EXPECT_TRUE(line->DataSetReady());
  // Closing the master hangs up the slave even though observer still has it open.
  close(master);
  master = -1;
  EXPECT_FALSE(line->CarrierDetect());
  EXPECT_FALSE(line->Receive());
  line->Send('x');
  line->Flush();  // neither a signal nor a wait
  EXPECT_EQ(line->WaitDescriptor(), -1);
}

TEST_F(PtyLineTest, RawWithoutHangUpOnCloseAndRestoredAfter) {
  {
    std::unique_ptr<TtyLine> line = OpenLine();
    ASSERT_TRUE(line);
    // Settings belong to the device and not to a descriptor, so observer sees what the line has
    // set through its own.
    termios settings = Settings();
    EXPECT_EQ(settings.c_cflag & HUPCL, 0u);
    EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(settings.c_iflag & IXON, 0u);
  }
  termios after = Settings();
  EXPECT_NE(after.c_lflag & ICANON, 0u) << "the BBS's own settings come back";
  EXPECT_EQ(after.c_cflag & HUPCL, 0u) << "but never the hang-up on close";
}

TEST_F(PtyLineTest, SpeedFollowsTheDivisor) {
  std::unique_ptr<TtyLine> line = OpenLine();
  ASSERT_TRUE(line);
  line->SetSpeed(9600);
  EXPECT_EQ(line->Speed(), 9600u);
  termios settings = Settings();
  EXPECT_EQ(cfgetospeed(&settings), B9600);
  // 14400 is missing from the speed table, so SetSpeed returns before it touches the device and
  // 9600 stays.
  line->SetSpeed(14400);  // no termios speed: left alone
  EXPECT_EQ(line->Speed(), 9600u);
  line->SetSpeed(0);  // B0 would hang up
  EXPECT_EQ(line->Speed(), 9600u);
  line->RaiseDtrRts();  // a pty has no modem lines: harmless
  EXPECT_TRUE(line->CarrierDetect());
}

TEST(TtyLineOpen, MissingDeviceGivesTheReason) {
  TtyLine::Opened opened = TtyLine::Open("/nonexistent/ttyUSB9");
  EXPECT_FALSE(opened.line);
  EXPECT_EQ(opened.reason, "/nonexistent/ttyUSB9: No such file or directory");
}

TEST(TtyLineOpen, DescriptorThatIsNoTerminalIsRefused) {
  // A pipe end is a valid descriptor, but tcgetattr fails on it, which is the first refusal in
  // Adopt.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  TtyLine::Opened opened = TtyLine::Adopt(ends[0], doBorrowed);
  EXPECT_FALSE(opened.line);
  EXPECT_NE(opened.reason.find("not a terminal device"), std::string::npos) << opened.reason;
  // F_GETFD gives 0 for an open descriptor without close-on-exec, and -1 for a closed one.
  EXPECT_EQ(fcntl(ends[0], F_GETFD), 0) << "a borrowed descriptor stays open";
  close(ends[0]);
  close(ends[1]);
}

TEST(TtySpeeds, StandardSpeedsOnly) {
  EXPECT_EQ(SpeedConstant(2400), std::optional<uint32_t>(B2400));
  EXPECT_EQ(SpeedConstant(115200), std::optional<uint32_t>(B115200));
  EXPECT_FALSE(SpeedConstant(14400));
  EXPECT_EQ(SpeedOfConstant(B38400), 38400u);
  EXPECT_EQ(SpeedOfConstant(B0), 0u);
}

}  // namespace
}  // namespace kw::platform::hosted
