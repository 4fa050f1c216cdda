/*
 * Runs a CharsetLine over a simulated caller with a clock the tests move by hand, so the wait for
 * an answer takes no real time. The tests script what the terminal sends, call AskingTerminal to
 * let the line take it in, then compare the bytes sent, the set chosen and the keys received. Two
 * further tests use other surroundings: a socket pair, to see how a screen is written, and a
 * PcMachine, to see keys kept during the asking come out of the UART.
 */
#include "platform/hosted/charset_line.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "common/cp865.h"
#include "platform/forwarding_line.h"
#include "platform/hosted/stream_line.h"
#include "platform/pc_machine.h"
#include "platform/sim/sim_line.h"

namespace kw::platform::hosted {
namespace {

const std::string kQuestion = TerminalProbe::Question();

// A charset line over a sim caller, on a clock the test moves.
struct CharsetFixture {
  // The line owns a ForwardingLine rather than the caller itself, so the test can go on scripting
  // and reading `caller`. The clock captures `this`, so a fixture must stay where it was built.
  explicit CharsetFixture(CallerCharset charset)
      : line(std::make_unique<ForwardingLine>(caller), charset, [this] { return nowMs; }) {}

  void SendText(std::string_view text) {
    for (char c : text) line.Send(static_cast<uint8_t>(c));
    line.Flush();
  }
  // Reads until Receive gives nothing. That last call finds the input empty, which also makes the
  // probe let go of a sequence it holds, so one call here stands for one read.
  std::string ReceiveAll() {
    std::string keys;
    while (std::optional<uint8_t> key = line.Receive()) keys.push_back(static_cast<char>(*key));
    return keys;
  }

  // Not 0, so the time of asking matters: counted from 0, the wait would be over at once.
  int64_t nowMs = 5000;
  sim::SimLine caller;
  // Declared last, so it is built after the clock value and the caller it uses, and destroyed
  // before them.
  CharsetLine line;
};

TEST(CharsetLineTest, Utf8TranslatesTheDoorsBytesAndTheCallersKeys) {
  CharsetFixture f(ccUtf8);
  const std::string screen = "\x1B[2J\x1B[1;33m" + Cp865("■ Dør på ─│╧ ¤ resumè") + "\r\n\a\b";
  f.SendText(screen);
  EXPECT_EQ(f.caller.sent(), "\x1B[2J\x1B[1;33m■ Dør på ─│╧ ¤ resumè\r\n\a\b");
  f.caller.Script("P\xC3\xB8l\xC3");
  EXPECT_EQ(f.ReceiveAll(), "P\x9Bl") << "the half of å waits";
  f.caller.Script("\xA5\xE2\x82\xAC\r");
  EXPECT_EQ(f.ReceiveAll(), "\x86\r") << "€ is not in CP865: dropped";
  f.line.TerminalTakesAnsi();
  EXPECT_FALSE(f.line.AskingTerminal()) << "a chosen set asks nothing";
  EXPECT_EQ(f.line.charset(), ccUtf8);
}

TEST(CharsetLineTest, AutoIsCp865UntilTheTerminalIsAsked) {
  CharsetFixture f(ccAuto);
  f.SendText(Cp865("■ ø"));
  EXPECT_EQ(f.caller.sent(), "\xFE \x9B");
  // Typed UTF-8 passes as two separate bytes here, since nothing is translated until a verdict
  // says so.
  f.caller.Script("\xC3\xB8");
  EXPECT_EQ(f.ReceiveAll(), "\xC3\xB8");
  EXPECT_FALSE(f.line.AskingTerminal());
}

TEST(CharsetLineTest, AUtf8AnswerMakesTheCallUtf8AndKeysTypedMeanwhileComeAfter) {
  CharsetFixture f(ccAuto);
  // This key is waiting before the question goes out, so it reaches the probe ahead of the answers
  // and must come out first.
  f.caller.Script("k");
  f.line.TerminalTakesAnsi();
  EXPECT_EQ(f.caller.sent(), kQuestion);
  EXPECT_TRUE(f.line.AskingTerminal());
  EXPECT_EQ(f.line.Receive(), std::nullopt) << "nothing while asking";
  EXPECT_EQ(f.line.WatchIntervalMs(), TerminalProbe::kAnswerWaitMs);
  f.nowMs += 400;
  EXPECT_EQ(f.line.WatchIntervalMs(), 600) << "a wait wakes when the time is up";
  // The answers report columns 1 and 2, one apart, which gives UTF-8; columns 1 and 3 in the next
  // test keep CP865. Here å is split around the first pause and the second answer around the next,
  // so both the probe and the key store must carry on across reads.
  f.caller.Script("\x1B[3;1R\xC3");
  EXPECT_TRUE(f.line.AskingTerminal());
  f.caller.Script("\xA5\x1B[3;2");
  EXPECT_TRUE(f.line.AskingTerminal());
  f.caller.Script("R\x1B[3;9R");
  EXPECT_FALSE(f.line.AskingTerminal());
  EXPECT_EQ(f.line.charset(), ccUtf8);
  EXPECT_EQ(f.caller.sent(), kQuestion + "\x1B[3;1H\x1B[K") << "the marks wiped";
  EXPECT_EQ(f.ReceiveAll(), "k\x86\x1B[3;9R") << "å typed meanwhile; no third answer was asked";
  f.caller.ClearSent();
  f.SendText("\xFE");
  EXPECT_EQ(f.caller.sent(), "■");
  f.line.TerminalTakesAnsi();
  EXPECT_EQ(f.caller.sent(), "■") << "asked once";
}

TEST(CharsetLineTest, AnEightBitAnswerKeepsCp865) {
  CharsetFixture f(ccAuto);
  f.line.TerminalTakesAnsi();
  // Answers and keys arrive together. The two bytes after the answers stay two keys, because the
  // verdict is CP865.
  f.caller.Script("\x1B[1;1R\x1B[1;3R\xC3\xB8");
  EXPECT_FALSE(f.line.AskingTerminal());
  EXPECT_EQ(f.line.charset(), ccCp865);
  EXPECT_EQ(f.caller.sent(), kQuestion + "\x1B[1;1H\x1B[K");
  f.caller.ClearSent();
  f.SendText("\xFE\x9B");
  EXPECT_EQ(f.caller.sent(), "\xFE\x9B");
  EXPECT_EQ(f.ReceiveAll(), "\xC3\xB8");
}

TEST(CharsetLineTest, NoAnswerInASecondKeepsCp865AndALateAnswerIsNoKey) {
  CharsetFixture f(ccAuto);
  f.line.TerminalTakesAnsi();
  // One millisecond is left, so the line still asks; the next brings the time left to 0 and ends
  // it.
  f.nowMs += TerminalProbe::kAnswerWaitMs - 1;
  EXPECT_TRUE(f.line.AskingTerminal());
  f.nowMs += 1;
  EXPECT_FALSE(f.line.AskingTerminal());
  EXPECT_EQ(f.line.charset(), ccCp865);
  // With no position reported, the wipe steps back with two backspaces and clears to the end of
  // the line, instead of going to a reported row and column.
  EXPECT_EQ(f.caller.sent(), kQuestion + "\b\b\x1B[K");
  // Answers that come late, each whole in a read, are still taken out.
  f.caller.Script("a\x1B[1;1R");
  EXPECT_EQ(f.ReceiveAll(), "a");
  f.caller.Script("\x1B[1;3Rb\x1B[1;4R");
  EXPECT_EQ(f.ReceiveAll(), "b\x1B[1;4R") << "two answers were owed, no more";
}

TEST(CharsetLineTest, ABegunSequenceThatAReadLeavesOpenIsKeys) {
  CharsetFixture f(ccAuto);
  f.line.TerminalTakesAnsi();
  f.nowMs += TerminalProbe::kAnswerWaitMs;
  EXPECT_FALSE(f.line.AskingTerminal());
  f.caller.Script("\x1B");
  // The probe first holds the Esc as a possible answer; the next TakeIn finds no byte and releases
  // it, all within this one ReceiveAll.
  EXPECT_EQ(f.ReceiveAll(), "\x1B") << "the Esc key is not held for more input";
  f.caller.Script("\x1B[2");
  EXPECT_EQ(f.ReceiveAll(), "\x1B[2");
}

TEST(CharsetLineTest, ACallerWhoGoesEndsTheAsking) {
  CharsetFixture f(ccAuto);
  f.line.TerminalTakesAnsi();
  // The clock has not moved, so only the lost carrier can end the asking.
  f.caller.SetCarrier(false);
  EXPECT_FALSE(f.line.AskingTerminal());
  EXPECT_EQ(f.line.charset(), ccCp865);
}

TEST(CharsetLineTest, AScreenStillGoesOutInOneWrite) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  {
    CharsetLine line(std::make_unique<StreamLine>(pair[0], /*isSocket=*/true, doOwned), ccUtf8,
                     SteadyLineClock());
    const std::string screen(1000, '\xC4');
    for (char c : screen) line.Send(static_cast<uint8_t>(c));
    line.Flush();
    std::string got(4000, '\0');
    const ssize_t count = recv(pair[1], got.data(), got.size(), MSG_DONTWAIT);
    // C4 is ─, three bytes in UTF-8, so 1000 of them make 3000, within the 4000 of the buffer.
    // MSG_DONTWAIT makes the read fail rather than hang if nothing was written.
    ASSERT_EQ(count, 3000) << "one write of the whole screen";
    got.resize(static_cast<size_t>(count));
    EXPECT_EQ(Utf8ToCp865(got), screen);
  }
  close(pair[1]);
}

// The machine's part: it waits in releases, on its own clock, and the keys
// typed meanwhile reach the program through the UART afterwards.
class StepSlice final : public TimeSlice {
 public:
  explicit StepSlice(int64_t& nowMs) : nowMs_(nowMs) {}
  // Time moves only here, 100 ms a release, so the number of releases measures how long the
  // machine waited.
  void Release(std::span<LineWatch>, int) override {
    ++releases;
    nowMs_ += 100;
  }
  int releases = 0;

 private:
  int64_t& nowMs_;
};

class GivenLine final : public LineProvider {
 public:
  explicit GivenLine(std::unique_ptr<SerialLine> line) : line_(std::move(line)) {}
  // Hands over the one line it was given; a second call returns null.
  std::unique_ptr<SerialLine> OpenLine(uint16_t) override { return std::move(line_); }

 private:
  std::unique_ptr<SerialLine> line_;
};

TEST(CharsetLineTest, TheMachineWaitsForTheAnswerInReleases) {
  int64_t nowMs = 0;
  sim::SimLine caller;
  // The line's clock reads the same `nowMs` that the slice moves; with separate times the wait
  // would never run out.
  GivenLine lines(std::make_unique<CharsetLine>(std::make_unique<ForwardingLine>(caller), ccAuto,
                                                [&] { return nowMs; }));
  StepSlice slice(nowMs);
  PcMachine pc(lines, slice);
  pc.In(0x3FD);  // the UART comes into being
  caller.Script("q");
  // Returns only when the asking is over: ten releases of 100 ms make up the 1000 ms wait.
  pc.TerminalTakesAnsi(0x3F8);
  EXPECT_EQ(slice.releases, 10) << "a second of releases without an answer";
  EXPECT_EQ(caller.sent(), kQuestion + "\b\b\x1B[K");
  // Bit 0 of the line status register says that a received byte is ready to be read.
  EXPECT_EQ(pc.In(0x3FD) & 0x01, 0x01) << "the key typed meanwhile is there";
  EXPECT_EQ(pc.In(0x3F8), 'q');

  pc.TerminalTakesAnsi(0x2F8);  // no UART there: nothing happens
  EXPECT_EQ(slice.releases, 10);
}

}  // namespace
}  // namespace kw::platform::hosted
