/*
 * Exercises the assembled machine through PC port reads and writes, as a door's driver would, and
 * checks the results on the sim line, clock and DOS. Time moves only when a test releases or
 * sleeps a slice, so the number of steps before a byte arrives can be worked out exactly.
 */
#include "platform/sim/sim_machine.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/memory_dos.h"

namespace kw::platform::sim {
namespace {

class SimMachineTest : public ::testing::Test {
 protected:
  // A receiver on COM1 as the door's driver sets it up.
  void OpenCom1() {
    // Sets DTR, RTS and OUT2; on a PC, OUT2 lets the UART's interrupt through to the controller.
    machine.pc.Out(0x3FC, 0x0B);
    machine.pc.SetVector(0x0C, [this] {
      received.push_back(static_cast<char>(machine.pc.In(0x3F8)));
      // End of interrupt: until it is sent, the controller holds back further interrupts of this
      // level.
      machine.pc.Out(0x20, 0x20);
    });
    // Clears only mask bit 4, the one for IRQ 4 (vector 0x0C), and keeps the other bits as they
    // were.
    machine.pc.Out(0x21, static_cast<uint8_t>(machine.pc.In(0x21) & ~0x10));
    // Receive interrupts are enabled last, once the handler is in place and the level is unmasked.
    machine.pc.Out(0x3F9, 0x01);
  }

  MemoryDos files;
  SimMachine machine{files};
  std::string received;
};

TEST_F(SimMachineTest, StartsAtTheDefaultTime) {
  DateTime now = machine.dos.Now();
  EXPECT_EQ(now.year, 2026);
  EXPECT_EQ(now.month, 12);
  EXPECT_EQ(now.day, 22);
  EXPECT_EQ(now.hour, 12);
  EXPECT_EQ(machine.HundredthsSinceMidnight(), 4320000);
}

TEST_F(SimMachineTest, EachReleaseStepsTheClock) {
  machine.pc.ReleaseTimeSlice();
  EXPECT_EQ(machine.HundredthsSinceMidnight(), 4320000 + SimClock::kDefaultStep);
  machine.SetClockStep(100);
  machine.pc.ReleaseTimeSlice();
  EXPECT_EQ(machine.HundredthsSinceMidnight(), 4320000 + SimClock::kDefaultStep + 100);
  machine.SetClockStep(0);
  // With a step of 0 the release is still counted, but the clock stands.
  machine.pc.ReleaseTimeSlice();
  EXPECT_EQ(machine.releases(), 3);
  EXPECT_EQ(machine.HundredthsSinceMidnight(), 4320000 + SimClock::kDefaultStep + 100);
}

TEST_F(SimMachineTest, EachSleptSliceStepsTheClockToo) {
  OpenCom1();
  // Due in 20 hundredths at a step of 10, so the first sleep falls short and the second reaches
  // it.
  machine.line.ScriptAt(machine.HundredthsSinceMidnight() + 20, "k");
  machine.pc.SleepTimeSlice();
  EXPECT_EQ(received, "");
  machine.pc.SleepTimeSlice();
  EXPECT_EQ(received, "k") << "bytes due by then are delivered";
  EXPECT_EQ(machine.sleeps(), 2);
  EXPECT_EQ(machine.releases(), 0);
  EXPECT_EQ(machine.HundredthsSinceMidnight(), 4320000 + 2 * SimClock::kDefaultStep);
}

TEST_F(SimMachineTest, TimedCallerBytesArriveAtTheirRelease) {
  OpenCom1();
  machine.line.ScriptAt(machine.HundredthsSinceMidnight() + 50, "late");
  int releases = 0;
  // The limit of 100 ends the loop should the bytes never come.
  while (received.empty() && releases < 100) {
    machine.pc.ReleaseTimeSlice();
    ++releases;
  }
  // 50 hundredths at 10 a release make five, and the whole entry arrives at the fifth.
  EXPECT_EQ(releases, 5);
  EXPECT_EQ(received, "late");
}

TEST_F(SimMachineTest, TheCallerIsBehindTheFirstUartTouched) {
  machine.line.Script("c");
  // Port 0x3EE is the modem status register of base 0x3E8, and bit 7 is carrier detect. This read
  // is the first touch, so it also claims the line.
  EXPECT_EQ(machine.pc.In(0x3EE) & 0x80, 0x80) << "a custom base gets the caller";
  EXPECT_EQ(machine.callerBase(), 0x3E8);
  EXPECT_EQ(machine.pc.In(0x3FE), 0x00) << "COM1 has no line now";
  machine.pc.Out(0x3E8, 'x');
  EXPECT_EQ(machine.line.sent(), "x");
  // Bit 0 of the line status register says that a received byte is waiting.
  EXPECT_EQ(machine.pc.In(0x3ED) & 0x01, 0x01);
  EXPECT_EQ(machine.pc.In(0x3E8), 'c');
}

TEST_F(SimMachineTest, DriverSeesTheLinesSpeedAndModemState) {
  // Bit 7 opens the divisor latch, so the next two ports give the divisor's low and high bytes:
  // 115200 / 2400 = 48, and 12 stands for 9600.
  machine.pc.Out(0x3FB, 0x83);
  EXPECT_EQ(machine.pc.In(0x3F8), 48) << "2400 bits per second";
  EXPECT_EQ(machine.pc.In(0x3F9), 0);
  machine.pc.Out(0x3F8, 12);
  machine.pc.Out(0x3FB, 0x03);
  EXPECT_EQ(machine.line.Speed(), 9600u);
  machine.pc.Out(0x3FC, 0x0B);
  EXPECT_TRUE(machine.line.dtr());
  machine.line.SetCarrier(false);
  EXPECT_EQ(machine.pc.In(0x3FE) & 0x80, 0);
}

TEST(SimMachineDrives, FilesAndDrivesAreTheGivenDos) {
  MemoryDos files;
  files.WriteFile("/KW.CFG", "cfg");
  SimMachine machine{files};
  const DosResult<FileHandle> config = machine.dos.Open("Q:\\KW.CFG", omReadDenyNone);
  ASSERT_TRUE(config.ok()) << "an unmapped drive stands for /";
  EXPECT_EQ(machine.dos.Close(config.value), deOk);
  // Mapped after the machine was built: the machine works on the same `files` object, so the next
  // open already sees the change.
  files.MapDrive('Q', "/nonexistent-kw-drive");
  EXPECT_EQ(machine.dos.Open("Q:\\KW.CFG", omReadDenyNone).error, dePathNotFound);
}

}  // namespace
}  // namespace kw::platform::sim
