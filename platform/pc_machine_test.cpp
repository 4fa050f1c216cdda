/*
 * Drives PcMachine as a program would, through ports, vectors and the interrupt flag, and checks
 * which bytes reach the handler and how long each wait is told to last. Input starts in a scripted
 * line, is let in by a release, a sleep or a port access, and ends in the fixture's received
 * string, filled by the handler that SetUpReceiver installs. A fake time slice returns at once and
 * reports whatever the test told it to. Lines are scripted after the receiver is set up, since
 * enabling interrupts is itself a point of delivery.
 */
#include "platform/pc_machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/sim_line.h"

namespace kw::platform {
namespace {

using sim::SimLine;

// Hands out a fresh sim line for every base and keeps a view of each.
class RecordingProvider final : public LineProvider {
 public:
  std::unique_ptr<SerialLine> OpenLine(uint16_t baseAddress) override {
    opened.push_back(baseAddress);
    if (refuse) return nullptr;
    auto line = std::make_unique<SimLine>();
    lines[baseAddress] = line.get();
    return line;
  }
  std::vector<uint16_t> opened;
  std::map<uint16_t, SimLine*> lines;
  bool refuse = false;
};

// Sleep is overridden apart from Release because the base class would pass a sleep on to Release,
// and the tests could then not tell the two apart. Both deadline fields start at -1, since 0 is a
// real deadline.
class CountingTimeSlice final : public TimeSlice {
 public:
  void Release(std::span<LineWatch> lines, int wakeWithinMs) override {
    ++releases;
    wakeWithin = wakeWithinMs;
    if (during) during();
    descriptors.clear();
    for (LineWatch& line : lines) {
      descriptors.push_back(line.descriptor);
      line.readable = input || gone;
      line.gone = gone;
    }
  }
  void Sleep(int ms) override {
    ++sleeps;
    sleptMs = ms;
  }
  bool input = true;  // what the slice says: did the lines have input?
  bool gone = false;  // ... had their other side gone?
  int releases = 0;
  int sleeps = 0;
  int wakeWithin = -1;
  int sleptMs = -1;
  std::vector<int> descriptors;
  std::function<void()> during;  // runs inside every release
};

// A line that never runs dry, with a descriptor to wait on.
class EndlessLine final : public SerialLine {
 public:
  std::optional<uint8_t> Receive() override { return uint8_t{'e'}; }
  void Send(uint8_t) override {}
  bool CarrierDetect() override { return true; }
  bool ClearToSend() override { return true; }
  bool DataSetReady() override { return true; }
  uint32_t Speed() override { return 9600; }
  void SetSpeed(uint32_t) override {}
  void RaiseDtrRts() override {}
  int WaitDescriptor() const override { return 42; }
};

class PcMachineTest : public ::testing::Test {
 protected:
  // What the door's driver does to take over a UART, as far as the machine sees.
  void SetUpReceiver(uint16_t base, int irq, bool sendEoi = true) {
    pc.Out(static_cast<uint16_t>(base + urModemControl), 0x0B);
    // The service state is noted before the end of interrupt clears it. The port accesses in here
    // are delivery points too, but the flag is clear while the handler runs, so the next byte
    // waits until it returns.
    pc.SetVector(static_cast<uint8_t>(irq + 8), [this, base, sendEoi] {
      inServiceSeen.push_back(pc.pic().inService());
      flagSeen.push_back(pc.interruptsEnabled());
      received.push_back(static_cast<char>(pc.In(base)));
      if (sendEoi) pc.Out(0x20, 0x20);
    });
    // With the flag off, no interrupt can arrive between the mask write and the enable write. For
    // IRQ 4 the power-on mask 0xB8 becomes 0xA8. EnableInterrupts delivers at once what is already
    // waiting, so received can fill before any release.
    pc.DisableInterrupts();
    pc.Out(0x21, static_cast<uint8_t>(pc.In(0x21) & ~(1u << irq)));
    pc.Out(static_cast<uint16_t>(base + urInterruptEnable), 0x01);
    pc.EnableInterrupts();
  }
  // The modem status read only brings the UART into being, which makes the provider open its line.
  // at() throws if the provider refused or the UART came from AttachUart.
  SimLine& LineAt(uint16_t base) {
    pc.In(static_cast<uint16_t>(base + urModemStatus));
    return *provider.lines.at(base);
  }

  // These two stand before pc because it keeps references to them and members are destroyed in
  // reverse order.
  RecordingProvider provider;
  CountingTimeSlice timeSlice;
  PcMachine pc{provider, timeSlice};
  std::string received;
  std::vector<uint8_t> inServiceSeen;
  std::vector<bool> flagSeen;
};

TEST_F(PcMachineTest, BytesReachTheHandlerOnePerInterrupt) {
  SimLine& line = LineAt(0x3F8);
  SetUpReceiver(0x3F8, 4);
  line.Script("hello");
  pc.ReleaseTimeSlice();
  EXPECT_EQ(received, "hello");
  EXPECT_EQ(timeSlice.releases, 1);
  ASSERT_EQ(inServiceSeen.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(inServiceSeen[i], 0x10) << "IRQ 4 in service during the handler";
    EXPECT_FALSE(flagSeen[i]) << "handlers run with interrupts disabled";
  }
  EXPECT_TRUE(pc.interruptsEnabled());
  EXPECT_EQ(pc.pic().inService(), 0);
}

TEST_F(PcMachineTest, ASleptSliceIsNoReleaseAndStillDeliversBytes) {
  SimLine& line = LineAt(0x3F8);
  SetUpReceiver(0x3F8, 4);
  line.Script("hi");
  pc.SleepTimeSlice();
  EXPECT_EQ(timeSlice.sleeps, 1);
  EXPECT_EQ(timeSlice.releases, 0);
  EXPECT_EQ(received, "hi");
}

// A scripted line with a descriptor to wait on, as hosted lines have: what
// it is sent is collected until Flush, and it counts what it is asked.
class WaitableSimLine final : public SerialLine {
 public:
  void Script(std::string_view bytes) { inner_.Script(bytes); }
  void SetCarrier(bool on) { inner_.SetCarrier(on); }
  std::optional<uint8_t> Receive() override {
    ++receives;
    return inner_.Receive();
  }
  void Send(uint8_t byte) override { collected.push_back(static_cast<char>(byte)); }
  void Flush() override {
    flushed += collected;
    collected.clear();
  }
  bool CarrierDetect() override {
    ++carrierAsks;
    return inner_.CarrierDetect();
  }
  bool ClearToSend() override { return inner_.ClearToSend(); }
  bool DataSetReady() override { return inner_.DataSetReady(); }
  uint32_t Speed() override { return inner_.Speed(); }
  void SetSpeed(uint32_t speed) override { inner_.SetSpeed(speed); }
  void RaiseDtrRts() override { inner_.RaiseDtrRts(); }
  int WaitDescriptor() const override { return descriptor; }
  int ModemStatusLifetimeMs() const override { return lifetimeMs; }
  int WatchIntervalMs() const override { return watchMs; }

  int descriptor = 7;
  int lifetimeMs = 0;
  int watchMs = -1;
  int receives = 0;
  int carrierAsks = 0;
  std::string collected;  // sent, not yet flushed
  std::string flushed;

 private:
  SimLine inner_;
};

class WaitableLineTest : public PcMachineTest {
 protected:
  // Enabling interrupts in SetUpReceiver asks the still empty line and finds it dry; from then on
  // only a wait can make the machine ask it again. The machine owns the line, and the pointer is
  // just a view.
  void SetUp() override {
    auto owned = std::make_unique<WaitableSimLine>();
    line = owned.get();
    pc.AttachUart(0x3F8, 4, std::move(owned));
    SetUpReceiver(0x3F8, 4);
  }
  WaitableSimLine* line = nullptr;
};

TEST_F(WaitableLineTest, IsAskedForBytesOnlyAfterAWaitFoundItReadable) {
  line->Script("ab");
  const int asked = line->receives;
  pc.In(0x3F8 + urLineStatus);
  pc.In(0x3F8 + urInterruptId);
  EXPECT_EQ(line->receives, asked) << "dry when set up: port reads do not ask it";
  timeSlice.input = false;
  pc.ReleaseTimeSlice();
  EXPECT_EQ(received, "") << "the slice saw nothing readable";
  EXPECT_EQ(timeSlice.descriptors, std::vector<int>{7});
  timeSlice.input = true;
  pc.ReleaseTimeSlice();
  EXPECT_EQ(received, "ab");
  line->Script("c");
  timeSlice.input = false;
  pc.In(0x3F8 + urLineStatus);
  EXPECT_EQ(received, "ab") << "run dry: asked again only once a wait finds it readable";
  timeSlice.gone = true;
  pc.ReleaseTimeSlice();
  EXPECT_EQ(received, "abc") << "a line whose other side went is read to its end";
}

TEST_F(WaitableLineTest, EveryWaitHandsTheLineWhatWasSentFirst) {
  std::string flushedAtTheWait;
  // Copied from inside the slice, since a check after ReleaseTimeSlice could not tell a flush
  // before the wait from one after it.
  timeSlice.during = [this, &flushedAtTheWait] { flushedAtTheWait = line->flushed; };
  for (char c : std::string("screen")) pc.Out(0x3F8, static_cast<uint8_t>(c));
  EXPECT_EQ(line->flushed, "") << "the bytes wait for the program to wait";
  pc.ReleaseTimeSlice();
  EXPECT_EQ(flushedAtTheWait, "screen") << "handed over before the slice waits";
  pc.Out(0x3F8, '!');
  pc.SleepTimeSlice(10);
  EXPECT_EQ(line->flushed, "screen!") << "a slept slice is a wait too";
}

// A deadline in hundredths of a second and what the slice should be told. 94 becomes 940 ms; a
// watch interval of 100 cuts that release to 100 but leaves the sleep at 940, while 5 becomes 50,
// already the shorter. Passed deadlines clamp to 0, and INT32_MAX - 1, whose tenfold does not fit
// in 32 bits, clamps to INT32_MAX.
struct DeadlineCase {
  const char* name;
  int32_t wakeWithinHundredths;
  int watchMs;  // the line's own WatchIntervalMs
  int expectedMs;
  int sleptMs;  // a sleep watches no line
};

class DeadlineTest : public WaitableLineTest, public ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(DeadlineTest, ReachesTheSliceInMilliseconds) {
  const DeadlineCase& c = GetParam();
  line->watchMs = c.watchMs;
  timeSlice.input = false;
  // The long deadlines come through only if a freshly attached UART counts as having no unread
  // change; otherwise they would be cut to kUnreadChangeMs.
  pc.ReleaseTimeSlice(c.wakeWithinHundredths);
  EXPECT_EQ(timeSlice.wakeWithin, c.expectedMs);
  pc.SleepTimeSlice(c.wakeWithinHundredths);
  EXPECT_EQ(timeSlice.sleptMs, c.sleptMs);
}

INSTANTIATE_TEST_SUITE_P(
    Deadlines, DeadlineTest,
    ::testing::Values(DeadlineCase{"NothingDue", Pc::kNothingDue, -1, INT32_MAX, INT32_MAX},
                      DeadlineCase{"ACountdownSecond", 94, -1, 940, 940},
                      DeadlineCase{"Now", 0, -1, 0, 0}, DeadlineCase{"Passed", -5, -1, 0, 0},
                      DeadlineCase{"FarBeyondMilliseconds", INT32_MAX - 1, -1, INT32_MAX,
                                   INT32_MAX},
                      DeadlineCase{"TheLineMustBeLookedAtSooner", 94, 100, 100, 940},
                      DeadlineCase{"TheLineCanWait", 5, 100, 50, 50}),
    [](const ::testing::TestParamInfo<DeadlineCase>& param) {
      return std::string(param.param.name);
    });

TEST_F(WaitableLineTest, ModemStatusStandsForTheLinesLifetimeButNotPastAWaitThatSawItGo) {
  line->lifetimeMs = 60000;  // far longer than the test
  pc.In(0x3F8 + urModemStatus);
  const int asked = line->carrierAsks;
  for (int i = 0; i < 50; ++i) pc.In(0x3F8 + urModemStatus);
  EXPECT_EQ(line->carrierAsks, asked) << "asked once for a whole text's worth of reads";

  // The slice reports the loss when its wait is over, so the short deadline shows up in the
  // release after this one.
  timeSlice.gone = true;
  pc.ReleaseTimeSlice();
  timeSlice.gone = false;
  pc.ReleaseTimeSlice(Pc::kNothingDue);
  EXPECT_EQ(timeSlice.wakeWithin, PcMachine::kUnreadChangeMs)
      << "short slices until the program reads the change";
  pc.In(0x3F8 + urModemStatus);
  // One ask in all: the releases dropped the remembered status without asking the line, and the
  // read above asked.
  EXPECT_EQ(line->carrierAsks, asked + 1) << "the wait saw it go: asked afresh";
  pc.ReleaseTimeSlice(Pc::kNothingDue);
  EXPECT_EQ(timeSlice.wakeWithin, INT32_MAX) << "read: the wait sleeps to its deadline again";
}

// A serial port's carrier drops without a wait seeing it: each release
// that comes round to the line's watch interval looks.
TEST_F(WaitableLineTest, ALineWithAWatchIntervalIsLookedAtEveryRelease) {
  line->lifetimeMs = 60000;
  line->watchMs = 100;
  pc.In(0x3F8 + urModemStatus);
  const int asked = line->carrierAsks;
  pc.ReleaseTimeSlice(Pc::kNothingDue);
  EXPECT_EQ(timeSlice.wakeWithin, 100);
  EXPECT_EQ(line->carrierAsks, asked + 1) << "looked at after the slice";
  line->SetCarrier(false);
  // The first release looks at the carrier after its slice and finds the drop; the second is then
  // given 15 ms, the smaller of that and the interval of 100.
  pc.ReleaseTimeSlice(Pc::kNothingDue);
  pc.ReleaseTimeSlice(Pc::kNothingDue);
  EXPECT_EQ(timeSlice.wakeWithin, PcMachine::kUnreadChangeMs) << "the drop is news";
  EXPECT_EQ(pc.In(0x3F8 + urModemStatus) & Uart8250::kMsrDcd, 0);
  pc.ReleaseTimeSlice(Pc::kNothingDue);
  EXPECT_EQ(timeSlice.wakeWithin, 100) << "read: back to the watch interval";
}

TEST_F(WaitableLineTest, ALineThatLostItsDescriptorHasChanged) {
  line->lifetimeMs = 60000;
  // Lets the machine note that the line has a descriptor, so that its absence at the next release
  // counts as a change. That is found before the slice begins, so the same release already gets
  // the short deadline.
  pc.ReleaseTimeSlice();
  pc.In(0x3F8 + urModemStatus);
  const int asked = line->carrierAsks;
  line->descriptor = -1;  // hung up outside a wait (a failed write)
  pc.ReleaseTimeSlice(Pc::kNothingDue);
  EXPECT_TRUE(timeSlice.descriptors.empty());
  EXPECT_EQ(timeSlice.wakeWithin, PcMachine::kUnreadChangeMs);
  pc.In(0x3F8 + urModemStatus);
  EXPECT_EQ(line->carrierAsks, asked + 1);
}

// Four of the conditions for an interrupt, true meaning open. The cases below shut one each, so a
// failing case names the gate that leaks.
struct Gate {
  const char* name;
  bool receiveEnabled, out2, unmasked, interruptFlag;
};

class PcMachineGateTest : public PcMachineTest, public ::testing::WithParamInterface<Gate> {};

TEST_P(PcMachineGateTest, NothingArrivesWhileOneGateIsShut) {
  const Gate& gate = GetParam();
  SimLine& line = LineAt(0x2F8);
  SetUpReceiver(0x2F8, 3);
  if (!gate.receiveEnabled) pc.Out(0x2F8 + urInterruptEnable, 0x00);
  if (!gate.out2) pc.Out(0x2F8 + urModemControl, 0x03);
  if (!gate.unmasked) pc.Out(0x21, pc.In(0x21) | 0x08);
  if (!gate.interruptFlag) pc.DisableInterrupts();
  line.Script("q");
  pc.ReleaseTimeSlice();
  pc.In(0x2F8 + urModemStatus);
  EXPECT_EQ(received, "");
  // Opening the gate again lets the waiting byte through.
  SetUpReceiver(0x2F8, 3);
  // No release follows the second set-up: its port writes and EnableInterrupts are enough, and the
  // byte was kept while the gate was shut.
  EXPECT_EQ(received, "q");
}

INSTANTIATE_TEST_SUITE_P(Gates, PcMachineGateTest,
                         ::testing::Values(Gate{"NoReceiveInterrupt", false, true, true, true},
                                           Gate{"NoOut2", true, false, true, true},
                                           Gate{"Masked", true, true, false, true},
                                           Gate{"InterruptsDisabled", true, true, true, false}),
                         [](const ::testing::TestParamInfo<Gate>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(PcMachineTest, NextInterruptWaitsForEndOfInterrupt) {
  SimLine& line = LineAt(0x3F8);
  SetUpReceiver(0x3F8, 4, /*sendEoi=*/false);
  line.Script("ab");
  pc.ReleaseTimeSlice();
  // Finds IRQ 4 still in service, so "b" stays out. The later write of 0x20 clears it and is
  // itself a delivery point; the handler then leaves IRQ 4 in service again for "b".
  pc.ReleaseTimeSlice();
  EXPECT_EQ(received, "a");
  pc.Out(0x20, 0x20);
  EXPECT_EQ(received, "ab") << "the EOI lets the next byte in at once";
}

TEST_F(PcMachineTest, HandlerThatLeavesItsByteStopsDelivery) {
  SimLine& line = LineAt(0x3F8);
  SetUpReceiver(0x3F8, 4);
  int calls = 0;
  // Vector 0x0C is IRQ 4 + 8, so this replaces the handler just set up. The end of interrupt makes
  // IRQ 4 deliverable again, which leaves the unread byte as the reason to stop.
  pc.SetVector(0x0C, [this, &calls] {
    ++calls;
    pc.Out(0x20, 0x20);  // acknowledges but never reads RBR
  });
  line.Script("xyz");
  pc.ReleaseTimeSlice();
  EXPECT_EQ(calls, 1);
  // "x" has moved into the UART, so two of the three bytes remain on the line.
  EXPECT_EQ(line.pendingBytes(), 2u);
}

TEST_F(PcMachineTest, EndlessInputIsDeliveredInBoundedBatches) {
  pc.AttachUart(0x3F8, 4, std::make_unique<EndlessLine>());
  SetUpReceiver(0x3F8, 4);
  // Set-up may already have delivered a batch when it enabled interrupts; this leaves only what
  // the one release brings.
  received.clear();
  pc.ReleaseTimeSlice();
  EXPECT_EQ(received.size(), static_cast<size_t>(PcMachine::kMaxDeliveries));
  EXPECT_EQ(timeSlice.descriptors, std::vector<int>{42});
}

TEST_F(PcMachineTest, CustomPortGetsTheIrqTheProgramConfigured) {
  SimLine& line = LineAt(0x3E8);
  SetUpReceiver(0x3E8, 5);
  EXPECT_EQ(pc.IrqOf(0x3E8), 5);
  line.Script("5");
  pc.ReleaseTimeSlice();
  EXPECT_EQ(received, "5");
}

TEST_F(PcMachineTest, WronglyWiredUartDeliversNothing) {
  auto line = std::make_unique<SimLine>();
  SimLine& view = *line;
  pc.AttachUart(0x3F8, 3, std::move(line));
  // The program opens IRQ 4 only, so the mask bit of IRQ 3, where this UART's interrupt goes,
  // stays set from power-on.
  SetUpReceiver(0x3F8, 4);
  view.Script("w");
  pc.ReleaseTimeSlice();
  EXPECT_EQ(received, "");
  EXPECT_EQ(pc.IrqOf(0x3F8), 3);
  EXPECT_TRUE(provider.opened.empty()) << "an attached UART needs no provider";
}

TEST_F(PcMachineTest, ReadFromTheUartSeesInterruptsFirst) {
  SimLine& line = LineAt(0x3F8);
  SetUpReceiver(0x3F8, 4);
  line.Script("r");
  pc.In(0x3F8 + urLineStatus);
  EXPECT_EQ(received, "r");
  EXPECT_EQ(timeSlice.releases, 0);
}

// Ports round down to a multiple of eight: 0x3FE and 0x3F9 to 0x3F8, 0x2FD to 0x2F8, so two lines
// open, in order of first access. FindUart rounds the same way but creates nothing, hence nullptr
// for 0x3E8.
TEST_F(PcMachineTest, UartsComeIntoBeingPerEightPortRange) {
  pc.In(0x3FE);
  pc.Out(0x3F9, 0);
  pc.In(0x2FD);
  EXPECT_EQ(provider.opened, (std::vector<uint16_t>{0x3F8, 0x2F8}));
  ASSERT_NE(pc.FindUart(0x3FB), nullptr);
  EXPECT_EQ(pc.FindUart(0x3FB)->baseAddress(), 0x3F8);
  EXPECT_EQ(pc.FindUart(0x3E8), nullptr);
  // 0xB0 is DCD (0x80), DSR (0x20) and CTS (0x10), with the ring and change bits clear.
  EXPECT_EQ(pc.In(0x3FE), 0xB0) << "modem status from the sim line";
}

TEST_F(PcMachineTest, UartWithoutLineShowsNoCarrier) {
  // Must be set before the first port access, as the provider is asked once per UART.
  provider.refuse = true;
  EXPECT_EQ(pc.In(0x3FE) & Uart8250::kMsrDcd, 0);
  SetUpReceiver(0x3F8, 4);
  pc.ReleaseTimeSlice();
  EXPECT_EQ(received, "");
  EXPECT_TRUE(timeSlice.descriptors.empty());
}

TEST_F(PcMachineTest, OtherPortsAndThePic) {
  EXPECT_EQ(pc.In(0x60), 0xFF);
  pc.Out(0x60, 0x12);
  EXPECT_EQ(pc.In(0x21), 0xB8);
  pc.Out(0x21, 0xA8);
  EXPECT_EQ(pc.In(0x21), 0xA8);
  EXPECT_TRUE(provider.opened.empty());
}

TEST_F(PcMachineTest, VectorsStartAsHandlersThatDoNothing) {
  for (int number = 0; number < PcMachine::kVectors; ++number) {
    InterruptHandler handler = pc.GetVector(static_cast<uint8_t>(number));
    // Stops at an empty handler before the call. A program may chain to the vector it replaces, so
    // an unset one must be callable.
    ASSERT_TRUE(handler) << number;
    handler();
  }
  int calls = 0;
  pc.SetVector(0x0C, [&calls] { ++calls; });
  pc.GetVector(0x0C)();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(pc.IrqOf(0x3F8).has_value()) << "no UART yet";
}

}  // namespace
}  // namespace kw::platform
