// The telnet protocol on the caller's own telnet socket (KESTROWA_LINE=
// fd:N:telnet), as far as a door must know it: byte 255 (IAC) is doubled on
// the way out; on the way in, commands (IAC x), option negotiations (IAC
// WILL/WONT/DO/DONT x) and sub-negotiations (IAC SB ... IAC SE) are removed,
// IAC IAC is one 255, and CR LF and CR NUL are read as the one CR of Enter
// (RFC 854's end of line; most clients send CR LF). The filter keeps its
// state between bytes, so a sequence split across reads is removed all the
// same. Negotiations are answered as telnet_negotiation.h says.
//
// The filter never touches a descriptor: bytes in, data and replies out, so
// that it can be tested and fuzzed on its own; TelnetLine sends the replies.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/hosted/line_wrapper.h"
#include "platform/hosted/telnet_negotiation.h"

namespace kw::platform::hosted {

class TelnetFilter {
 public:
  // Appends what the door says first (its offers) to `replies`.
  void Start(std::string& replies) { negotiation_.Start(replies); }
  // The data byte `byte` stands for, or nothing when it is protocol. Answers
  // the byte calls for are appended to `replies`.
  std::optional<uint8_t> Feed(uint8_t byte, std::string& replies);

  const TelnetNegotiation& negotiation() const { return negotiation_; }

 private:
  enum State : uint8_t {
    tsData,
    tsCommand,            // after IAC
    tsOption,             // after IAC WILL/WONT/DO/DONT
    tsSubnegotiation,     // inside IAC SB ...
    tsSubnegotiationIac,  // IAC inside a sub-negotiation
  };

  State state_ = tsData;
  uint8_t verb_ = 0;  // in tsOption
  bool afterCr_ = false;
  TelnetNegotiation negotiation_;
};

// A line that speaks telnet over another line: it makes its offers when it is
// made (at the start of the run), Send doubles IAC, and Receive gives only
// the caller's data, answering negotiations on the way. Nothing is said at
// the end: the settings stay as the caller's client has them.
class TelnetLine final : public LineWrapper {
 public:
  explicit TelnetLine(std::unique_ptr<SerialLine> transport);

  std::optional<uint8_t> Receive() override;
  void Send(uint8_t byte) override;

 private:
  // Hands the replies collected so far to the transport.
  void SendReplies();

  TelnetFilter filter_;
  std::string replies_;
};

}  // namespace kw::platform::hosted
