// The nodes a board's door has, read from the door's KW.CFG for
// kestrowa-node --door: nodes 1 to nodeCount, less those the door would
// serve locally (no usable COM port), since a caller there would see
// nothing. A KW.CFG that is missing, held by a program writing it, short,
// or that leaves no node a caller can use gives a text saying so instead.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "door/config/door_config.h"

namespace kw::tools {

struct BoardNodes {
  std::vector<int> nodes;  // ascending; empty with an error
  std::vector<int> local;  // within 1..nodeCount but served locally
  std::string error;
};

// The nodes of `config` as above; `where` names KW.CFG in an error.
BoardNodes NodesOfConfig(const DoorConfig& config, const std::string& where);

// Reads KW.CFG (any case of the name) in `doorDirectory`, under a shared
// lock as the door reads it, and gives NodesOfConfig of it.
BoardNodes ReadBoardNodes(const std::string& doorDirectory);

// The log line naming the nodes left out.
std::string LocalNodesLog(std::span<const int> local);

}  // namespace kw::tools
