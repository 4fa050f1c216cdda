/*
 * Runs SerialDriver against a simulated PC whose UART, interrupt controller and line can be
 * inspected. Scripted bytes reach the driver's ring through the receive interrupt while time
 * slices are released, so a test releases one between scripting and reading, or lets a waiting
 * driver call do it. GoRemote leaves COM1 open, and tests that need a closed port or a prepared
 * divisor or vector act before it or do without it. The recorded port writes carry the interrupt
 * flag, which lets the tests check the order and protection of register changes as well as their
 * result.
 */
#include "door/terminal/serial_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "door/terminal/terminal_test_fixture.h"

namespace kw::terminal_test {
namespace {

constexpr uint16_t kLineControl = 0x3FB;
constexpr uint16_t kModemControl = 0x3FC;
constexpr uint16_t kInterruptEnable = 0x3F9;
// The same address is the data register while DLAB is clear, just as 0x3F9 is then interrupt
// enable and not the divisor's high byte.
constexpr uint16_t kDivisorLow = 0x3F8;
constexpr uint16_t kPicMask = 0x21;
// IRQ 4 of the first controller arrives at vector 12.
constexpr uint8_t kCom1Vector = 4 + 8;

class SerialDriverTest : public TerminalTest {
 protected:
  // Programs the divisor latch of COM1 the way a BBS would.
  void ProgramDivisor(uint16_t divisor) {
    // 0x83 is 8N1 with DLAB set, and the closing 0x03 clears DLAB again. Both divisor bytes must
    // go out in between, or they would land in the data and interrupt enable registers. A divisor
    // of 384 is written as low 0x80 and high 0x01.
    machine.pc.Out(kLineControl, 0x83);
    machine.pc.Out(kDivisorLow, static_cast<uint8_t>(divisor & 0xFF));
    machine.pc.Out(kInterruptEnable, static_cast<uint8_t>(divisor >> 8));
    machine.pc.Out(kLineControl, 0x03);
  }
  // The pointer from FindUart is dereferenced unchecked, so the register read has to come first.
  platform::Uart8250& Com1() {
    machine.pc.In(kLineControl);  // brings the UART into being
    return *machine.pc.FindUart(kCom1);
  }
  // Stops when the ring runs empty, since ReceiveByte would wait there for as long as the carrier
  // stays. Too few bytes then show up as a short string and not as a hang.
  std::string ReadAll(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count && serial.ReceiveWaiting(); ++i) {
      bytes += static_cast<char>(serial.ReceiveByte());
    }
    return bytes;
  }
};

TEST_F(SerialDriverTest, StartsClosedWithFlowOnAndCustomDefaults) {
  EXPECT_FALSE(serial.portOpen());
  EXPECT_TRUE(serial.hardwareFlow());
  EXPECT_EQ(serial.customBase(), 0x3E8);
  EXPECT_EQ(serial.customIrq(), 5);
  EXPECT_FALSE(serial.ReceiveWaiting());
}

// --- The receive ring ---

TEST_F(SerialDriverTest, ReceivedBytesArriveThroughTheInterruptInOrder) {
  GoRemote();
  machine.line.Script("HELLO");
  pc.ReleaseTimeSlice();
  EXPECT_TRUE(serial.ReceiveWaiting());
  // Five interrupts have each stored one byte and moved the head one slot.
  EXPECT_EQ(serial.ringHead(), 5);
  EXPECT_EQ(machine.pc.pic().inService(), 0) << "every interrupt ends with an EOI";
  EXPECT_EQ(ReadAll(5), "HELLO");
  EXPECT_FALSE(serial.ReceiveWaiting());
}

// The 1024 bytes fill slots 0 to 1023, and reading them brings the tail to the last slot, so the
// next two bytes straddle the wrap.
TEST_F(SerialDriverTest, RingWrapsAfterSlot1024AndKeepsOrder) {
  GoRemote();
  machine.line.Script(std::string(1024, 'a'));
  pc.ReleaseTimeSlice();
  EXPECT_EQ(ReadAll(1024), std::string(1024, 'a'));
  ASSERT_EQ(serial.ringTail(), 1024);

  machine.line.Script("XY");  // X lands in slot 1024, Y in slot 0
  pc.ReleaseTimeSlice();
  EXPECT_EQ(serial.ringHead(), 1);
  EXPECT_EQ(serial.ReceiveByte(), 'X');
  EXPECT_EQ(serial.ringTail(), 0);
  EXPECT_EQ(serial.ReceiveByte(), 'Y');
  EXPECT_FALSE(serial.ReceiveWaiting());
}

// Equal indexes mean an empty ring. After 1025 bytes the head has gone round to 0, where the tail
// still stands, so at most 1024 bytes can wait unread.
TEST_F(SerialDriverTest, Ring1025UnreadBytesOvertakeTheTailAndReadAsEmpty) {
  GoRemote();
  machine.line.Script(std::string(1025, 'z'));
  pc.ReleaseTimeSlice();
  EXPECT_EQ(serial.ringHead(), 0);
  EXPECT_FALSE(serial.ReceiveWaiting());
  // The unread bytes are lost: the next byte is the only one left.
  machine.line.Script("!");
  pc.ReleaseTimeSlice();
  EXPECT_EQ(serial.ReceiveByte(), '!');
  EXPECT_FALSE(serial.ReceiveWaiting());
}

// The byte is due three seconds from now, so ReceiveByte has to keep polling and releasing until
// the interrupt stores it.
TEST_F(SerialDriverTest, ReceiveByteWaitsForALateByteGivingUpTimeSlices) {
  SetTime(12, 0, 0);
  GoRemote();
  machine.line.ScriptAt(Hundredths() + 300, "L");
  const int releasesBefore = pc.releases;
  EXPECT_EQ(serial.ReceiveByte(), 'L');
  EXPECT_GE(Hundredths(), 12 * 360000 + 300);
  EXPECT_GE(pc.releases - releasesBefore, 30);
}

TEST_F(SerialDriverTest, ReceiveByteGivesZeroWhenTheCarrierGoes) {
  GoRemote();
  pc.AtRelease(20, [this] { machine.line.SetCarrier(false); });
  EXPECT_EQ(serial.ReceiveByte(), 0);
  // The carrier is tested before each release, so the wait ends straight after the twentieth,
  // without another.
  EXPECT_EQ(pc.releases, 20);
}

// The modem status is read afresh on each call, so a change on the line shows at once.
TEST_F(SerialDriverTest, CarrierPresentFollowsCarrierDetect) {
  GoRemote();
  EXPECT_TRUE(serial.CarrierPresent());
  machine.line.SetCarrier(false);
  EXPECT_FALSE(serial.CarrierPresent());
}

// --- Sending ---

TEST_F(SerialDriverTest, SendTextSendsEveryCharacter) {
  GoRemote();
  // The length is given because the text contains a zero byte. The literal is split because B is a
  // hex digit and would otherwise be read as part of the \xFF escape.
  serial.SendText(
      std::string("A\0\xFF"
                  "B",
                  4));
  EXPECT_EQ(Sent(), std::string("A\0\xFF"
                                "B",
                                4));
}

// The carrier is tested again before D, so D and the rest are dropped even if the transmitter is
// ready.
TEST_F(SerialDriverTest, SendTextDropsTheRestWhenTheCarrierGoes) {
  GoRemote();
  machine.line.DropCarrierAfterSent(3);
  serial.SendText("ABCDEFGH");
  EXPECT_EQ(Sent(), "ABC");
}

// The state of the two flow lines when sending starts; at least one is low in each case used.
struct FlowCase {
  const char* name;
  bool clearToSend;
  bool dataSetReady;
};

class HardwareFlowTest : public SerialDriverTest, public ::testing::WithParamInterface<FlowCase> {
 protected:
  void SetUp() override {
    GoRemote();
    machine.line.SetClearToSend(GetParam().clearToSend);
    machine.line.SetDataSetReady(GetParam().dataSetReady);
  }
};

// Nothing can go out until both lines are up at release 50. A count of exactly 50 shows that
// neither character waits any longer after that.
TEST_P(HardwareFlowTest, WaitsForBothLinesWhileTheCarrierStays) {
  pc.AtRelease(50, [this] {
    machine.line.SetClearToSend(true);
    machine.line.SetDataSetReady(true);
  });
  serial.SendText("OK");
  EXPECT_EQ(Sent(), "OK");
  EXPECT_EQ(pc.releases, 50);
}

// The carrier test sits inside the flow wait. Without it, a caller who hung up with CTS or DSR low
// would keep SendText looping for ever.
TEST_P(HardwareFlowTest, GivesUpWhenTheCarrierDrops) {
  pc.AtRelease(50, [this] { machine.line.SetCarrier(false); });
  serial.SendText("OK");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(pc.releases, 50);
}

// With flow control off the low lines are ignored, so sending needs no release at all.
TEST_P(HardwareFlowTest, SendsAtOnceWithFlowControlOff) {
  serial.SetHardwareFlow(false);
  serial.SendText("OK");
  EXPECT_EQ(Sent(), "OK");
  EXPECT_EQ(pc.releases, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, HardwareFlowTest,
                         ::testing::Values(FlowCase{"CtsLow", false, true},
                                           FlowCase{"DsrLow", true, false},
                                           FlowCase{"BothLow", false, false}),
                         CaseName());

// --- Speed and divisor ---

struct SpeedCase {
  uint16_t divisor;
  int32_t speed;
};

class ReadPortSpeedTest : public SerialDriverTest,
                          public ::testing::WithParamInterface<SpeedCase> {};

// For 384 the latch reads high 1 and low 128, and 115200 / 384 gives 300. A latch of 0 gives 0 in
// place of a division by zero.
TEST_P(ReadPortSpeedTest, Is115200OverTheDivisorLatch) {
  ProgramDivisor(GetParam().divisor);
  EXPECT_EQ(serial.ReadPortSpeed(1), GetParam().speed);
  // If DLAB stayed set, later data reads and writes would reach the divisor instead.
  EXPECT_EQ(Com1().lineControl(), 0x03) << "line control written back";
}

INSTANTIATE_TEST_SUITE_P(Divisors, ReadPortSpeedTest,
                         ::testing::Values(SpeedCase{384, 300}, SpeedCase{48, 2400},
                                           SpeedCase{12, 9600}, SpeedCase{1, 115200},
                                           SpeedCase{0, 0}));

// The divisor is 11520 / (speed / 10) in whole numbers: 2400 gives 11520 / 240 = 48, and 115200
// gives 1.
struct OpenCase {
  int32_t speed;
  uint16_t divisor;
};

class OpenPortDivisorTest : public SerialDriverTest,
                            public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenPortDivisorTest, ProgramsTheDivisorWithInterruptsOff) {
  // The 300 case expects this same 384, so there only the count of divisor writes shows that the
  // driver programmed it.
  ProgramDivisor(384);
  pc.writes.clear();
  serial.OpenPort(1, GetParam().speed);
  EXPECT_EQ(Com1().divisor(), GetParam().divisor);
  // Every divisor byte is written while DLAB is set and interrupts are off.
  int divisorWrites = 0;
  bool latchSelected = false;
  for (const WatchedPc::PortWrite& write : pc.writes) {
    // Follows DLAB through the recorded writes, because the two divisor ports serve other
    // registers while it is clear. The later interrupt enable write is therefore not counted.
    if (write.port == kLineControl) latchSelected = (write.value & 0x80) != 0;
    if (latchSelected && (write.port == kDivisorLow || write.port == kInterruptEnable)) {
      ++divisorWrites;
      EXPECT_FALSE(write.interruptsEnabled) << "port " << write.port;
    }
  }
  EXPECT_EQ(divisorWrites, 2);
  EXPECT_TRUE(machine.pc.interruptsEnabled());
}

INSTANTIATE_TEST_SUITE_P(Speeds, OpenPortDivisorTest,
                         ::testing::Values(OpenCase{2400, 48}, OpenCase{9600, 12},
                                           OpenCase{38400, 3}, OpenCase{115200, 1},
                                           OpenCase{300, 384}, OpenCase{19200, 6}));

class OpenPortNoDivisorTest : public SerialDriverTest,
                              public ::testing::WithParamInterface<int32_t> {};

// No divisor can be made from these: the BBS's divisor stays.
TEST_P(OpenPortNoDivisorTest, LeavesTheDivisorAsProgrammed) {
  ProgramDivisor(12);
  serial.OpenPort(1, GetParam());
  EXPECT_TRUE(serial.portOpen());
  EXPECT_EQ(Com1().divisor(), 12);
  // 115200 / 12 is 9600, the speed programmed before the open.
  EXPECT_EQ(machine.line.Speed(), 9600u);
  EXPECT_EQ(Com1().lineControl(), 0x03);
}

// The first four are below 10. For 230400 the sum is 11520 / 23040, which comes out as 0 in whole
// numbers.
INSTANTIATE_TEST_SUITE_P(Speeds, OpenPortNoDivisorTest, ::testing::Values(9, 1, 0, -2400, 230400));

// --- Open and close ---

TEST_F(SerialDriverTest, OpenPortTakesOverTheUart) {
  GoRemote();
  platform::Uart8250& uart = Com1();
  EXPECT_EQ(serial.baseAddress(), 0x3F8);
  EXPECT_EQ(serial.irqLine(), 4);
  EXPECT_EQ(uart.lineControl(), 0x03);
  EXPECT_EQ(uart.modemControl(), 0x0B);
  EXPECT_EQ(uart.interruptEnable(), 0x01);
  EXPECT_TRUE(machine.line.dtr());
  EXPECT_TRUE(machine.line.rts());
  // A clear bit in the mask lets the line through; 0x10 is the bit of IRQ 4.
  EXPECT_EQ(machine.pc.pic().mask() & 0x10, 0);
  EXPECT_TRUE(machine.pc.interruptsEnabled());
  // The mask and IER changes are made with interrupts off; the last write is
  // the end of interrupt.
  for (const WatchedPc::PortWrite& write : pc.writes) {
    // The divisor's high byte goes to this port too, so the value picks out the write that enables
    // the receive interrupt.
    if (write.port == kPicMask || (write.port == kInterruptEnable && write.value == 0x01)) {
      EXPECT_FALSE(write.interruptsEnabled) << "port " << write.port;
    }
  }
  ASSERT_FALSE(pc.writes.empty());
  EXPECT_EQ(pc.writes.back().port, 0x20);
  EXPECT_EQ(pc.writes.back().value, 0x20);
}

// IRQ 3 means mask bit 0x08 and vector 11.
TEST_F(SerialDriverTest, SecondPortUsesIrq3) {
  serial.OpenPort(2, 2400);
  EXPECT_EQ(serial.baseAddress(), 0x2F8);
  EXPECT_EQ(serial.irqLine(), 3);
  EXPECT_EQ(machine.pc.pic().mask() & 0x08, 0);
  EXPECT_TRUE(machine.pc.GetVector(3 + 8));
}

// OpenPort copies the custom base and IRQ when it runs, so they are set beforehand. Each pass
// closes the port the previous one left open, which masks IRQ 7 until the new open unmasks it.
TEST_F(SerialDriverTest, CustomPortNumbersUseTheCustomBaseAndIrq) {
  serial.SetCustomPort(0x2E8, 7);
  for (uint8_t port = 3; port <= 9; ++port) {
    serial.OpenPort(port, 2400);
    EXPECT_EQ(serial.baseAddress(), 0x2E8) << int{port};
    EXPECT_EQ(serial.irqLine(), 7) << int{port};
    EXPECT_EQ(machine.pc.pic().mask() & 0x80, 0);
  }
}

TEST_F(SerialDriverTest, ClosePortLeavesDtrAndRtsRaised) {
  GoRemote();
  // Opening writes modem control, so the record is cleared to leave only what ClosePort does.
  pc.writes.clear();
  serial.ClosePort();
  EXPECT_FALSE(serial.portOpen());
  for (const WatchedPc::PortWrite& write : pc.writes) {
    EXPECT_NE(write.port, kModemControl) << "modem control must not be written";
    if (write.port == kPicMask || write.port == kInterruptEnable) {
      EXPECT_FALSE(write.interruptsEnabled) << "port " << write.port;
    }
  }
  EXPECT_EQ(Com1().modemControl(), 0x0B);
  EXPECT_TRUE(machine.line.dtr());
  EXPECT_TRUE(machine.line.rts());
  EXPECT_EQ(Com1().interruptEnable(), 0);
  // The bit is set again, which masks IRQ 4 at the controller in addition to the UART's own
  // interrupt being off.
  EXPECT_EQ(machine.pc.pic().mask() & 0x10, 0x10);
}

TEST_F(SerialDriverTest, ClosePortPutsTheSavedVectorBack) {
  bool previousCalled = false;
  // Installed before GoRemote so that it is the handler the driver saves. If the second open did
  // not close first, it would save the driver's own handler over this one.
  machine.pc.SetVector(kCom1Vector, [&previousCalled] { previousCalled = true; });
  GoRemote();
  serial.OpenPort(1, 2400);  // a second open closes first, so the save stays right
  serial.ClosePort();
  platform::InterruptHandler restored = machine.pc.GetVector(kCom1Vector);
  ASSERT_TRUE(restored);
  restored();
  EXPECT_TRUE(previousCalled);
}

// Covers a port that was never opened and one already closed. In both, ClosePort returns before it
// touches a register.
TEST_F(SerialDriverTest, ClosePortOnAClosedPortTouchesNothing) {
  serial.ClosePort();
  EXPECT_TRUE(pc.writes.empty());
  GoRemote();
  serial.ClosePort();
  // Discards the writes of the real close, so that only the repeated one is judged.
  pc.writes.clear();
  serial.ClosePort();
  EXPECT_TRUE(pc.writes.empty());
}

// OpenPort sets both indexes to 0, so bytes received before it are no longer readable.
TEST_F(SerialDriverTest, OpenPortEmptiesTheRing) {
  GoRemote();
  machine.line.Script("old");
  pc.ReleaseTimeSlice();
  ASSERT_TRUE(serial.ReceiveWaiting());
  serial.OpenPort(1, 2400);
  EXPECT_FALSE(serial.ReceiveWaiting());
  EXPECT_EQ(serial.ringHead(), 0);
  EXPECT_EQ(serial.ringTail(), 0);
}

// With the receive interrupt off and its line masked, nothing moves the ring's head.
TEST_F(SerialDriverTest, NoBytesArriveAfterClose) {
  GoRemote();
  serial.ClosePort();
  machine.line.Script("late");
  pc.ReleaseTimeSlice();
  EXPECT_FALSE(serial.ReceiveWaiting());
}

}  // namespace
}  // namespace kw::terminal_test
