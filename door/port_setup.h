// Taking over the node's serial port for a remote run, from the node table of
// the configuration.
#pragma once

#include <cstdint>
#include <optional>

#include "door/config/door_config.h"
#include "door/engine/door_context.h"

namespace kw {

struct NodePort {
  uint8_t portNumber;    // the COM digit, 1-9
  uint16_t baseAddress;  // used for digits 3-9
  uint8_t irqLine;       // used for digits 3-9
};

// The port of node `nodeNumber`, or none: the node has no COM digit ("0"), or
// no usable port — a node outside 1-30, a COM entry that is not one digit, or
// for digits 3-9 a base address that does not read as hexadecimal or an IRQ
// that is not a decimal number from 0 to 7. A caller on such a node is served
// locally.
std::optional<NodePort> UsableNodePort(const DoorConfig& config, int32_t nodeNumber);

// Takes over the port: localMode off, the custom port for digits 3-9, flow
// control from the setting, and the port opened at the speed the BBS left
// programmed in the UART. For an ANSI caller (ansiMode), the machine is then
// told that the terminal takes ANSI, before anything is sent.
void SetUpPort(DoorContext& context, const NodePort& port);

}  // namespace kw
