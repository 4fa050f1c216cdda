/*
 * Drives Uart8250 through its registers, as a driver would, and checks both what the registers
 * read back and what reached the simulated line. The fixture's UART sits on a SimLine whose
 * counters and sent bytes show which calls were made. Tests that need another starting speed,
 * other modem lines or no line at all build their own UART, because the constructor takes its
 * first divisor and modem status from the line.
 */
#include "platform/uart8250.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_line.h"

namespace kw::platform {
namespace {

using sim::SimLine;

class UartTest : public ::testing::Test {
 protected:
  // Opens the latch, reads both halves and puts the old LCR value back. Closing the latch does not
  // set the speed here, as the divisor has not changed since it was last applied, or is zero.
  uint16_t ReadDivisor() {
    uint8_t lcr = uart.Read(urLineControl);
    uart.Write(urLineControl, lcr | Uart8250::kLcrDivisorLatch);
    uint16_t low = uart.Read(urData);
    uint16_t high = uart.Read(urInterruptEnable);
    uart.Write(urLineControl, lcr);
    return static_cast<uint16_t>(high << 8 | low);
  }
  // Sets both halves before the latch closes, so the line sees one change of speed. 384 is 0x0180:
  // 0x80 goes to the low half and 0x01 to the high half.
  void WriteDivisor(uint16_t divisor) {
    uint8_t lcr = uart.Read(urLineControl);
    uart.Write(urLineControl, lcr | Uart8250::kLcrDivisorLatch);
    uart.Write(urData, static_cast<uint8_t>(divisor));
    uart.Write(urInterruptEnable, static_cast<uint8_t>(divisor >> 8));
    uart.Write(urLineControl, lcr);
  }

  // Declared before uart, which keeps a pointer to it: the line must be built first and destroyed
  // last.
  SimLine line;
  Uart8250 uart{0x3F8, &line};
};

struct SpeedCase {
  uint32_t speed;
  uint16_t divisor;
};

class UartDivisorTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(UartDivisorTest, LatchStartsAtTheLineSpeed) {
  SimLine line;
  // Must come before the UART is built, since the latch is loaded from the line's speed in the
  // constructor.
  line.SetSpeed(GetParam().speed);
  Uart8250 uart(0x2F8, &line);
  // 0x83 is DLAB together with the 0x03 that LCR starts with.
  uart.Write(urLineControl, 0x83);
  // C++ does not fix which of the two reads runs first; with the latch open neither changes
  // anything, so the order does not matter.
  uint16_t divisor = static_cast<uint16_t>(uart.Read(urInterruptEnable) << 8 | uart.Read(urData));
  EXPECT_EQ(divisor, GetParam().divisor);
  EXPECT_EQ(uart.divisor(), GetParam().divisor);
}

// Exact divisors, such as 115200 / 2400 = 48, stand beside one that is rounded down (110 gives
// 1047) and the limits at both ends.
INSTANTIATE_TEST_SUITE_P(Speeds, UartDivisorTest,
                         ::testing::Values(SpeedCase{2400, 48}, SpeedCase{9600, 12},
                                           SpeedCase{38400, 3}, SpeedCase{115200, 1},
                                           SpeedCase{300, 384}, SpeedCase{110, 1047},
                                           SpeedCase{0, 0},         // no speed: latch reads 0
                                           SpeedCase{230400, 1},    // faster than the clock
                                           SpeedCase{1, 0xFFFF}));  // too slow for 16 bits

// The count stays 0 through both half writes and becomes 1 when DLAB is cleared: 115200 / 12 =
// 9600.
TEST_F(UartTest, NewDivisorSetsTheSpeedWhenTheLatchCloses) {
  uart.Write(urLineControl, 0x83);
  uart.Write(urData, 12);
  uart.Write(urInterruptEnable, 0);
  EXPECT_EQ(line.setSpeedCount(), 0) << "no half-written speed while DLAB is set";
  uart.Write(urLineControl, 0x03);
  EXPECT_EQ(line.setSpeedCount(), 1);
  EXPECT_EQ(line.Speed(), 9600u);
  EXPECT_EQ(ReadDivisor(), 12);
}

// 384 does not fit in the low half, so this fails if either half is lost or the two are swapped.
TEST_F(UartTest, DivisorRoundTripOfSixteenBits) {
  WriteDivisor(384);
  EXPECT_EQ(line.Speed(), 300u);
  EXPECT_EQ(ReadDivisor(), 384);
}

TEST_F(UartTest, UnchangedOrZeroDivisorLeavesTheSpeed) {
  WriteDivisor(48);  // what it already is at 2400
  EXPECT_EQ(line.setSpeedCount(), 0);
  // Zero has no speed to stand for and would divide by zero, so the latch keeps it but the line is
  // left alone.
  WriteDivisor(0);
  EXPECT_EQ(line.setSpeedCount(), 0);
  EXPECT_EQ(line.Speed(), 2400u);
  EXPECT_EQ(ReadDivisor(), 0) << "the latch still holds what was written";
}

// Offsets 0 and 1 lead to the divisor while DLAB is set, so nothing may be sent and IER must still
// be 0 afterwards.
TEST_F(UartTest, LatchHidesDataAndInterruptEnable) {
  line.Script("x");
  uart.Write(urLineControl, 0x83);
  uart.Write(urData, 6);             // DLL, not a byte to send
  uart.Write(urInterruptEnable, 0);  // DLM, not IER
  EXPECT_EQ(line.sent(), "");
  uart.Write(urLineControl, 0x03);
  EXPECT_EQ(uart.interruptEnable(), 0);
  EXPECT_EQ(uart.Read(urLineControl), 0x03);
}

TEST_F(UartTest, TransmitHoldingWriteSendsAndTransmitterIsAlwaysEmpty) {
  uart.Write(urData, 'A');
  uart.Write(urData, 0xFF);
  EXPECT_EQ(line.sent(), "A\xFF");
  EXPECT_EQ(uart.Read(urLineStatus) & 0x60, 0x60);
}

// The status read already takes 'a' into the buffer, so the fetch after it reports true without
// taking 'b'. Reading 'a' makes room, and the next fetch brings in 'b'.
TEST_F(UartTest, ReceiveOneByteAtATime) {
  line.Script("ab");
  EXPECT_EQ(uart.Read(urLineStatus) & Uart8250::kLsrDataReady, Uart8250::kLsrDataReady);
  EXPECT_TRUE(uart.FetchFromLine());
  EXPECT_EQ(line.pendingBytes(), 1u) << "a full buffer takes nothing more from the line";
  EXPECT_EQ(uart.Read(urData), 'a');
  EXPECT_FALSE(uart.DataReady());
  EXPECT_TRUE(uart.FetchFromLine());
  EXPECT_EQ(uart.Read(urData), 'b');
  EXPECT_EQ(uart.Read(urLineStatus) & Uart8250::kLsrDataReady, 0);
  EXPECT_EQ(uart.Read(urData), 'b') << "an empty buffer reads as the last byte";
}

// Drivers often read these registers at start to clear them. Neither read may take the waiting
// 'k': a data read does not fetch, and an IIR read does not while IER bit 0 is clear.
TEST_F(UartTest, ClearingReadsOfReceiveBufferKeepTypeAhead) {
  line.Script("k");
  uart.Read(urData);
  uart.Read(urInterruptId);
  EXPECT_EQ(line.pendingBytes(), 1u);
  EXPECT_EQ(uart.Read(urLineStatus) & Uart8250::kLsrDataReady, 1);
  EXPECT_EQ(uart.Read(urData), 'k');
}

TEST_F(UartTest, InterruptIdentification) {
  EXPECT_EQ(uart.Read(urInterruptId), Uart8250::kIirNonePending);
  line.Script("z");
  EXPECT_EQ(uart.Read(urInterruptId), Uart8250::kIirNonePending) << "IER bit 0 is clear";
  uart.Write(urInterruptEnable, Uart8250::kIerReceivedData);
  // Enabling the interrupt does not fetch: 'z' is still on the line, and the IIR read below is
  // what brings it into the buffer.
  EXPECT_FALSE(uart.InterruptPending());
  EXPECT_EQ(uart.Read(urInterruptId), Uart8250::kIirReceivedData);
  EXPECT_TRUE(uart.InterruptPending());
  uart.Read(urData);
  EXPECT_FALSE(uart.InterruptPending());
  EXPECT_EQ(uart.Read(urInterruptId), Uart8250::kIirNonePending);
}

TEST_F(UartTest, InterruptEnableKeepsLowFourBits) {
  uart.Write(urInterruptEnable, 0xFF);
  EXPECT_EQ(uart.Read(urInterruptEnable), 0x0F);
}

// The fields follow the order carrier, CTS, DSR, which is not the order of the bits in the status
// byte.
struct ModemCase {
  bool carrier, clearToSend, dataSetReady;
  uint8_t status;
};

class UartModemStatusTest : public ::testing::TestWithParam<ModemCase> {};

TEST_P(UartModemStatusTest, StatusBitsComeFromTheLine) {
  const ModemCase& c = GetParam();
  SimLine line;
  line.SetCarrier(c.carrier);
  line.SetClearToSend(c.clearToSend);
  line.SetDataSetReady(c.dataSetReady);
  // Built after the line is set up, so these states are the base for the deltas and the low bits
  // read as 0.
  Uart8250 uart(0x3F8, &line);
  EXPECT_EQ(uart.Read(urModemStatus), c.status);
}

// Carrier is 0x80, DSR 0x20 and CTS 0x10; all three make 0xB0, and each of the next three cases
// leaves one out.
INSTANTIATE_TEST_SUITE_P(Lines, UartModemStatusTest,
                         ::testing::Values(ModemCase{true, true, true, 0xB0},
                                           ModemCase{false, true, true, 0x30},
                                           ModemCase{true, false, true, 0xA0},
                                           ModemCase{true, true, false, 0x90},
                                           ModemCase{false, false, false, 0x00}));

TEST_F(UartTest, ModemStatusDeltasShowChangesOnce) {
  EXPECT_EQ(uart.Read(urModemStatus), 0xB0);
  line.SetCarrier(false);
  line.SetClearToSend(false);
  // Only DSR is left at 0x20, with 0x08 and 0x01 for the two lines that dropped: 0x29 in all. The
  // second read shows 0x20 because the first one took the deltas.
  EXPECT_EQ(uart.Read(urModemStatus), 0x20 | Uart8250::kMsrDeltaDcd | Uart8250::kMsrDeltaCts);
  EXPECT_EQ(uart.Read(urModemStatus), 0x20);
}

// 0x0B is DTR, RTS and OUT2. OUT2 alone raises nothing, and writing 0 later clears the register
// while the line keeps both signals up.
TEST_F(UartTest, DtrAndRtsAreRaisedOnce) {
  uart.Write(urModemControl, Uart8250::kMcrOut2);
  EXPECT_EQ(line.raiseCount(), 0);
  uart.Write(urModemControl, 0x0B);
  uart.Write(urModemControl, 0x0B);
  uart.Write(urModemControl, 0x00);  // never lowered on the line
  EXPECT_EQ(line.raiseCount(), 1);
  EXPECT_TRUE(line.dtr());
  EXPECT_TRUE(line.rts());
  EXPECT_EQ(uart.Read(urModemControl), 0x00);
  EXPECT_FALSE(uart.Out2());
}

TEST_F(UartTest, ScratchRegisterHoldsItsByte) {
  uart.Write(urScratch, 0x5A);
  EXPECT_EQ(uart.Read(urScratch), 0x5A);
}

// Each access that would reach the line must cope with a null one. With the interrupt enabled the
// IIR read does try to fetch, and still finds nothing; LSR shows just the two transmitter bits,
// 0x60.
TEST(UartWithoutLine, ShowsNoCarrierAndNeverReceives) {
  Uart8250 uart(0x3E8, nullptr);
  EXPECT_EQ(uart.Read(urModemStatus), 0);
  uart.Write(urData, 'x');
  uart.Write(urModemControl, 0x0B);
  uart.Write(urInterruptEnable, 1);
  EXPECT_FALSE(uart.FetchFromLine());
  EXPECT_FALSE(uart.InterruptPending());
  EXPECT_EQ(uart.Read(urLineStatus), 0x60);
  EXPECT_EQ(uart.Read(urInterruptId), Uart8250::kIirNonePending);
  EXPECT_EQ(uart.divisor(), 0);
}

}  // namespace
}  // namespace kw::platform
