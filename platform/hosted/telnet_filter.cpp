#include "platform/hosted/telnet_filter.h"

#include <utility>

namespace kw::platform::hosted {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kNul = 0;

}  // namespace

std::optional<uint8_t> TelnetFilter::Feed(uint8_t byte, std::string& replies) {
  switch (state_) {
    case tsData:
      if (byte == tbIac) {
        state_ = tsCommand;
        return std::nullopt;
      }
      if (afterCr_ && (byte == kLf || byte == kNul)) {
        afterCr_ = false;
        return std::nullopt;
      }
      afterCr_ = byte == kCr;
      return byte;
    case tsCommand:
      afterCr_ = false;
      if (byte == tbIac) {
        state_ = tsData;
        return byte;
      }
      if (byte >= tbWill) {
        state_ = tsOption;
        verb_ = byte;
      } else if (byte == tbSb) {
        state_ = tsSubnegotiation;
      } else {
        state_ = tsData;  // a two-byte command: NOP, GA, AYT, a stray SE ...
      }
      return std::nullopt;
    case tsOption:
      state_ = tsData;
      negotiation_.Receive(verb_, byte, replies);
      return std::nullopt;
    case tsSubnegotiation:
      if (byte == tbIac) state_ = tsSubnegotiationIac;
      return std::nullopt;
    case tsSubnegotiationIac:
      if (byte == tbIac) {
        state_ = tsSubnegotiation;  // an escaped 255 inside the parameters
      } else if (byte == tbSe) {
        state_ = tsData;
      } else {
        // A command without the closing SE: the sub-negotiation is over, and
        // this byte is read as what follows an IAC.
        state_ = tsCommand;
        return Feed(byte, replies);
      }
      return std::nullopt;
  }
  return std::nullopt;
}

TelnetLine::TelnetLine(std::unique_ptr<SerialLine> transport) : LineWrapper(std::move(transport)) {
  filter_.Start(replies_);
  SendReplies();
}

std::optional<uint8_t> TelnetLine::Receive() {
  std::optional<uint8_t> data;
  while (!data) {
    std::optional<uint8_t> raw = transport().Receive();
    if (!raw) break;
    data = filter_.Feed(*raw, replies_);
  }
  SendReplies();
  return data;
}

void TelnetLine::Send(uint8_t byte) {
  if (byte == tbIac) transport().Send(tbIac);
  transport().Send(byte);
}

void TelnetLine::SendReplies() {
  // One place for the replies: they go out at once, in one write with
  // whatever the door has sent before them, as the client may be waiting for
  // an answer before it sends more.
  if (replies_.empty()) return;
  for (char c : replies_) transport().Send(static_cast<uint8_t>(c));
  replies_.clear();
  transport().Flush();
}

}  // namespace kw::platform::hosted
