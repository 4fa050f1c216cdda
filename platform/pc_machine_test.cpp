#include "platform/pc_machine.h"

#include <gtest/gtest.h>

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

class CountingTimeSlice final : public TimeSlice {
 public:
  bool Release(std::span<const int> lineDescriptors) override {
    ++releases;
    descriptors.assign(lineDescriptors.begin(), lineDescriptors.end());
    return input;
  }
  void Sleep() override { ++sleeps; }
  bool input = true;  // what the slice says: did any line have input?
  int releases = 0;
  int sleeps = 0;
  std::vector<int> descriptors;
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
    pc.SetVector(static_cast<uint8_t>(irq + 8), [this, base, sendEoi] {
      inServiceSeen.push_back(pc.pic().inService());
      flagSeen.push_back(pc.interruptsEnabled());
      received.push_back(static_cast<char>(pc.In(base)));
      if (sendEoi) pc.Out(0x20, 0x20);
    });
    pc.DisableInterrupts();
    pc.Out(0x21, static_cast<uint8_t>(pc.In(0x21) & ~(1u << irq)));
    pc.Out(static_cast<uint16_t>(base + urInterruptEnable), 0x01);
    pc.EnableInterrupts();
  }
  SimLine& LineAt(uint16_t base) {
    pc.In(static_cast<uint16_t>(base + urModemStatus));
    return *provider.lines.at(base);
  }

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

// A scripted line with a descriptor to wait on, as hosted lines have.
class WaitableSimLine final : public SerialLine {
 public:
  void Script(std::string_view bytes) { inner_.Script(bytes); }
  std::optional<uint8_t> Receive() override { return inner_.Receive(); }
  void Send(uint8_t byte) override { inner_.Send(byte); }
  bool CarrierDetect() override { return inner_.CarrierDetect(); }
  bool ClearToSend() override { return inner_.ClearToSend(); }
  bool DataSetReady() override { return inner_.DataSetReady(); }
  uint32_t Speed() override { return inner_.Speed(); }
  void SetSpeed(uint32_t speed) override { inner_.SetSpeed(speed); }
  void RaiseDtrRts() override { inner_.RaiseDtrRts(); }
  int WaitDescriptor() const override { return 7; }

 private:
  SimLine inner_;
};

TEST_F(PcMachineTest, AQuietSliceAsksNoWaitableLineButAPortReadDoes) {
  auto owned = std::make_unique<WaitableSimLine>();
  WaitableSimLine& line = *owned;
  pc.AttachUart(0x3F8, 4, std::move(owned));
  SetUpReceiver(0x3F8, 4);
  line.Script("ab");
  timeSlice.input = false;
  pc.ReleaseTimeSlice();
  EXPECT_EQ(received, "") << "the slice saw nothing readable";
  EXPECT_EQ(timeSlice.descriptors, std::vector<int>{7});
  timeSlice.input = true;
  pc.ReleaseTimeSlice();
  EXPECT_EQ(received, "ab");
  line.Script("c");
  timeSlice.input = false;
  pc.In(0x3F8 + urLineStatus);
  EXPECT_EQ(received, "abc") << "a port read still asks the line";
}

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
  pc.ReleaseTimeSlice();
  EXPECT_EQ(received, "a");
  pc.Out(0x20, 0x20);
  EXPECT_EQ(received, "ab") << "the EOI lets the next byte in at once";
}

TEST_F(PcMachineTest, HandlerThatLeavesItsByteStopsDelivery) {
  SimLine& line = LineAt(0x3F8);
  SetUpReceiver(0x3F8, 4);
  int calls = 0;
  pc.SetVector(0x0C, [this, &calls] {
    ++calls;
    pc.Out(0x20, 0x20);  // acknowledges but never reads RBR
  });
  line.Script("xyz");
  pc.ReleaseTimeSlice();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(line.pendingBytes(), 2u);
}

TEST_F(PcMachineTest, EndlessInputIsDeliveredInBoundedBatches) {
  pc.AttachUart(0x3F8, 4, std::make_unique<EndlessLine>());
  SetUpReceiver(0x3F8, 4);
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

TEST_F(PcMachineTest, UartsComeIntoBeingPerEightPortRange) {
  pc.In(0x3FE);
  pc.Out(0x3F9, 0);
  pc.In(0x2FD);
  EXPECT_EQ(provider.opened, (std::vector<uint16_t>{0x3F8, 0x2F8}));
  ASSERT_NE(pc.FindUart(0x3FB), nullptr);
  EXPECT_EQ(pc.FindUart(0x3FB)->baseAddress(), 0x3F8);
  EXPECT_EQ(pc.FindUart(0x3E8), nullptr);
  EXPECT_EQ(pc.In(0x3FE), 0xB0) << "modem status from the sim line";
}

TEST_F(PcMachineTest, UartWithoutLineShowsNoCarrier) {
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
