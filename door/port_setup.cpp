/*
 * Turns a node's configured text entries into a checked NodePort, or into none when an entry
 * cannot be used, and then programs the serial driver from it; SetUpPort relies on these checks
 * and does not repeat them.
 */
#include "door/port_setup.h"

#include <string>

#include "common/text.h"

namespace kw {
namespace {

bool IsDecimal(const Text& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::optional<NodePort> UsableNodePort(const DoorConfig& config, int32_t nodeNumber) {
  // Must come first, since the number indexes the tables below.
  if (!decltype(config.nodeComPort)::Holds(nodeNumber)) return std::nullopt;
  const Text& digit = config.nodeComPort[nodeNumber];
  if (digit.size() != 1 || digit[0] < '1' || digit[0] > '9') return std::nullopt;
  NodePort port{static_cast<uint8_t>(digit[0] - '0'), 0, 0};
  if (port.portNumber < 3) return port;

  // The "$" makes TextToNum read hexadecimal: "3E8" gives 1000.
  const int32_t base = TextToNum("$" + config.nodeBaseAddress[nodeNumber]);
  // The set-up stores the IRQ as decimal digits; anything else names no line.
  const Text& irqText = config.nodeIrq[nodeNumber];
  const int32_t irq = IsDecimal(irqText) ? TextToNum(irqText) : NotANumber;
  if (base == NotANumber || base < 0 || base > 0xFFFF) return std::nullopt;
  // Also catches NotANumber from above, which lies outside 0 to 7.
  if (irq < 0 || irq > 7) return std::nullopt;
  port.baseAddress = static_cast<uint16_t>(base);
  port.irqLine = static_cast<uint8_t>(irq);
  return port;
}

void SetUpPort(DoorContext& context, const NodePort& port) {
  context.run.localMode = false;
  // The custom address and IRQ have to be set before the port is opened with them.
  if (port.portNumber >= 3) context.serial.SetCustomPort(port.baseAddress, port.irqLine);
  context.serial.SetHardwareFlow(context.config.hardwareFlowSetting == "Y");
  context.serial.OpenPort(port.portNumber, context.serial.ReadPortSpeed(port.portNumber));
  // Before the first screen: the line may ask an ANSI terminal what it is.
  if (context.run.ansiMode) context.pc.TerminalTakesAnsi(context.serial.baseAddress());
}

}  // namespace kw
