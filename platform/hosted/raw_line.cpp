#include "platform/hosted/raw_line.h"

namespace kw::platform::hosted {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

}  // namespace

std::optional<uint8_t> RawLine::Receive() {
  for (;;) {
    std::optional<uint8_t> byte = transport().Receive();
    // Nothing yet: a CR stays pending, as the LF may be in the next read.
    if (!byte) return byte;
    const bool secondHalfOfEnter = afterCr_ && *byte == kLf;
    afterCr_ = *byte == kCr;
    if (!secondHalfOfEnter) return byte;
  }
}

}  // namespace kw::platform::hosted
