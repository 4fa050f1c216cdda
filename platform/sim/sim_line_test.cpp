/*
 * Drives SimLine by hand: tests script bytes, move the clock by assigning to it, and drain the
 * line to see what has arrived. They cover order, timed entries, midnight, carrier loss and the
 * modem switches.
 */
#include "platform/sim/sim_line.h"

#include <gtest/gtest.h>

#include <string>

namespace kw::platform::sim {
namespace {

class SimLineTest : public ::testing::Test {
 protected:
  // Stops at the first empty answer, which can mean an exhausted script, an entry not yet due or
  // no carrier; pendingBytes tells whether bytes are left.
  std::string ReceiveAll() {
    std::string bytes;
    while (std::optional<uint8_t> byte = line.Receive()) bytes.push_back(static_cast<char>(*byte));
    return bytes;
  }

  int32_t clock = 4320000;  // 12:00:00.00
  // The lambda reads `clock` at each call, so an assignment in a test takes effect at the next
  // Receive.
  SimLine line{[this] { return clock; }};
};

TEST_F(SimLineTest, ScriptedBytesArriveInOrder) {
  line.Script("ab");
  // The explicit length keeps the NUL, where a plain C string would end. Neither 0x00 nor 0xFF may
  // be mistaken for "no byte".
  line.Script(std::string("\0\xFF", 2));
  EXPECT_EQ(line.pendingBytes(), 4u);
  EXPECT_EQ(ReceiveAll(), std::string("ab\0\xFF", 4));
  EXPECT_EQ(line.pendingBytes(), 0u);
  EXPECT_FALSE(line.Receive());
}

TEST_F(SimLineTest, TimedBytesWaitForTheClockAndHoldBackLaterOnes) {
  line.Script("a");
  line.ScriptAt(clock + 500, "b");
  line.Script("c");
  EXPECT_EQ(ReceiveAll(), "a");
  // One hundredth short of the 500 asked for; the next step lands exactly on the due time, which
  // counts as due.
  clock += 499;
  EXPECT_EQ(ReceiveAll(), "");
  clock += 1;
  EXPECT_EQ(ReceiveAll(), "bc");
}

TEST_F(SimLineTest, TimeEarlierInTheDayMeansAfterMidnight) {
  clock = 8639900;  // 23:59:59.00
  // The wait is 150 hundredths, 100 to midnight and 50 after it, so at clock 0 the byte is still
  // held back.
  line.ScriptAt(50, "m");
  EXPECT_EQ(ReceiveAll(), "") << "not due just because 50 < now";
  clock = 0;
  EXPECT_EQ(ReceiveAll(), "");
  clock = 50;
  EXPECT_EQ(ReceiveAll(), "m");
}

TEST_F(SimLineTest, EmptyTimedEntryIsAPause) {
  // An entry without bytes still blocks "p" until its time, then is skipped within the same
  // Receive.
  line.ScriptAt(clock + 100, "");
  line.Script("p");
  EXPECT_EQ(ReceiveAll(), "");
  clock += 100;
  EXPECT_EQ(ReceiveAll(), "p");
}

TEST_F(SimLineTest, NothingArrivesWithoutCarrierButSendingIsCaptured) {
  line.Script("k");
  line.SetCarrier(false);
  EXPECT_FALSE(line.CarrierDetect());
  EXPECT_EQ(ReceiveAll(), "");
  line.Send('s');
  EXPECT_EQ(line.sent(), "s");
  line.SetCarrier(true);
  // The byte stayed queued while the carrier was off.
  EXPECT_EQ(ReceiveAll(), "k");
}

TEST_F(SimLineTest, CarrierDropsAfterCountedBytes) {
  line.DropCarrierAfterSent(3);
  line.Send('1');
  line.Send('2');
  EXPECT_TRUE(line.CarrierDetect());
  // The third byte uses up the count: it is still captured, and the carrier is gone straight after
  // it.
  line.Send('3');
  EXPECT_FALSE(line.CarrierDetect());
  line.Send('4');
  EXPECT_EQ(line.sent(), "1234");
  line.ClearSent();
  EXPECT_EQ(line.sent(), "");
  line.SetCarrier(true);
  line.DropCarrierAfterSent(0);
  EXPECT_FALSE(line.CarrierDetect());
}

TEST_F(SimLineTest, ModemLinesSpeedAndDtr) {
  EXPECT_TRUE(line.ClearToSend());
  EXPECT_TRUE(line.DataSetReady());
  line.SetClearToSend(false);
  line.SetDataSetReady(false);
  EXPECT_FALSE(line.ClearToSend());
  EXPECT_FALSE(line.DataSetReady());

  EXPECT_EQ(line.Speed(), SimLine::kDefaultSpeed);
  line.SetSpeed(9600);
  EXPECT_EQ(line.Speed(), 9600u);
  EXPECT_EQ(line.setSpeedCount(), 1);

  EXPECT_FALSE(line.dtr());
  EXPECT_FALSE(line.rts());
  line.RaiseDtrRts();
  EXPECT_TRUE(line.dtr());
  EXPECT_TRUE(line.rts());
  EXPECT_EQ(line.raiseCount(), 1);
  // SimLine does not override WaitDescriptor, so this is the answer it inherits.
  EXPECT_EQ(line.WaitDescriptor(), -1);
}

TEST(SimLineWithoutClock, TimedBytesAreDueAtMidnight) {
  SimLine line;
  // The default clock reads 0 at all times, so an entry for 0 has no wait; one for a later time
  // would stay held back.
  line.ScriptAt(0, "z");
  ASSERT_EQ(line.Receive(), std::optional<uint8_t>('z'));
}

}  // namespace
}  // namespace kw::platform::sim
