/*
 * Checks that only well-formed node entries give a port and that opening one tells the line about
 * ANSI callers alone, before any byte is sent. The first and last tests use a bare configuration;
 * the middle one runs SetUpPort on a simulated machine.
 */
#include "door/port_setup.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "platform/sim/memory_dos.h"
#include "platform/sim/sim_machine.h"

namespace kw {
namespace {

// One node's entries and what they should give. The last three values count only when usable is
// set, and the address and IRQ only from port 3 up.
struct NodeCase {
  int32_t node;
  const char* comDigit;
  const char* base;
  const char* irq;
  bool usable;
  uint8_t portNumber;
  uint16_t baseAddress;
  uint8_t irqLine;
};

TEST(UsableNodePortTest, OnlyANodeWithAUsablePortIsRemote) {
  const NodeCase cases[] = {
      {1, "1", "3E8", "5", true, 1, 0, 0},
      {2, "2", "XYZ", "x", true, 2, 0, 0},  // fixed ports ignore base and IRQ
      {3, "3", "3E8", "5", true, 3, 0x3E8, 5},
      {30, "7", "2e8", "2", true, 7, 0x2E8, 2},
      {4, "3", "2F8", "0", true, 3, 0x2F8, 0},
      {5, "0", "3E8", "5", false, 0, 0, 0},
      {6, "A", "3E8", "5", false, 0, 0, 0},
      {7, "", "3E8", "5", false, 0, 0, 0},
      {8, "3", "XYZ", "5", false, 0, 0, 0},
      {9, "3", "", "5", false, 0, 0, 0},
      {10, "3", "3E8", "8", false, 0, 0, 0},  // second interrupt controller
      {11, "3", "3E8", "A", false, 0, 0, 0},  // hex letters pass the set-up, name no line
      {12, "4", "3E8", "", false, 0, 0, 0},
      {13, "9", "3E8", "-1", false, 0, 0, 0},
  };
  for (const NodeCase& c : cases) {
    // Starts from the defaults for each case, so only the three entries under test differ.
    DoorConfig config;
    SetConfigDefaults(config);
    config.nodeComPort[c.node] = c.comDigit;
    config.nodeBaseAddress[c.node] = c.base;
    config.nodeIrq[c.node] = c.irq;
    const auto port = UsableNodePort(config, c.node);
    ASSERT_EQ(port.has_value(), c.usable) << "node " << c.node;
    // An empty optional must not be dereferenced.
    if (!c.usable) continue;
    EXPECT_EQ(port->portNumber, c.portNumber) << "node " << c.node;
    if (c.portNumber >= 3) {
      EXPECT_EQ(port->baseAddress, c.baseAddress) << "node " << c.node;
      EXPECT_EQ(port->irqLine, c.irqLine) << "node " << c.node;
    }
  }
}

// Only an ANSI caller's line is told, once the port is open and before
// anything is sent.
TEST(SetUpPortTest, TheLineHearsOfAnAnsiTerminalBeforeTheFirstByte) {
  for (const bool ansi : {true, false}) {
    platform::sim::MemoryDos files;
    platform::sim::SimMachine machine(files);
    DoorContext context(machine.dos, machine.console, machine.pc);
    SetConfigDefaults(context.config);
    context.run.ansiMode = ansi;
    // Port 2 is a fixed port, so the zeros for address and IRQ are not used; 0x2F8 below is its
    // standard base.
    SetUpPort(context, NodePort{2, 0, 0});
    EXPECT_TRUE(context.serial.portOpen());
    EXPECT_EQ(machine.callerBase(), 0x2F8);
    EXPECT_EQ(machine.line.ansiToldCount(), ansi ? 1 : 0) << "ansi " << ansi;
    EXPECT_EQ(machine.line.sent(), "");
    context.serial.ClosePort();
  }
}

TEST(UsableNodePortTest, NodesOutsideTheTableHaveNoPort) {
  DoorConfig config;
  SetConfigDefaults(config);
  // Every entry from 1 to 30 is usable, so a refusal can come only from the node number itself.
  for (int node = 1; node <= 30; ++node) config.nodeComPort[node] = "1";
  for (int32_t node : {0, 31, -1, NotANumber}) {
    EXPECT_FALSE(UsableNodePort(config, node).has_value()) << node;
  }
  EXPECT_TRUE(UsableNodePort(config, 30).has_value());
}

}  // namespace
}  // namespace kw
