// The caller's bytes on a raw line (fd:N, a tty, a pty) as they come, but
// for the LF of CR LF: terminals and telnet clients without telnet send CR LF
// for Enter, and the door reads CR as Enter, so that LF would be read as one
// more key. An LF directly after a CR is dropped; a lone LF stays a key.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/hosted/line_wrapper.h"

namespace kw::platform::hosted {

class RawLine final : public LineWrapper {
 public:
  explicit RawLine(std::unique_ptr<SerialLine> transport) : LineWrapper(std::move(transport)) {}

  std::optional<uint8_t> Receive() override;

 private:
  bool afterCr_ = false;
};

}  // namespace kw::platform::hosted
