// For tests of a filter line (RawLine, TelnetLine): the caller's bytes come
// in reads that end wherever the caller's packets end, so a filter must give
// the same whatever the split. Test use only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sim/sim_line.h"

namespace kw::platform::hosted {

struct SplitReceipt {
  std::string data;  // what the filter delivered
  std::string sent;  // what it sent on the wire meanwhile
};

// A `FilterLine` over a sim line that receives `wire` in two reads, `split`
// bytes and then the rest (split == size: all in one read).
template <typename FilterLine>
SplitReceipt ReceiveInTwoReads(std::string_view wire, size_t split) {
  auto owned = std::make_unique<sim::SimLine>();
  sim::SimLine& transport = *owned;
  FilterLine line(std::move(owned));
  SplitReceipt receipt;
  for (std::string_view part : {wire.substr(0, split), wire.substr(split)}) {
    transport.Script(part);
    while (std::optional<uint8_t> byte = line.Receive()) {
      receipt.data.push_back(static_cast<char>(*byte));
    }
  }
  receipt.sent = transport.sent();
  return receipt;
}

// "whole" or "split at N", for failure messages.
inline std::string SplitName(std::string_view wire, size_t split) {
  return split == wire.size() ? "whole" : "split at " + std::to_string(split);
}

}  // namespace kw::platform::hosted
