#include "platform/hosted/telnet_negotiation.h"

namespace kw::platform::hosted {

namespace {

// What the door will do itself: echo the caller's keys (the door echoes
// every key it takes), send without go-ahead, and send 8-bit bytes.
bool WeMay(uint8_t option) {
  return option == toBinary || option == toEcho || option == toSuppressGoAhead;
}

// What the client may do. Its ECHO is refused: with both sides echoing,
// every key would come back for ever.
bool TheyMay(uint8_t option) { return option == toBinary || option == toSuppressGoAhead; }

}  // namespace

void AppendCommand(std::string& wire, uint8_t verb, uint8_t option) {
  wire += static_cast<char>(tbIac);
  wire += static_cast<char>(verb);
  wire += static_cast<char>(option);
}

void TelnetNegotiation::Start(std::string& replies) {
  for (uint8_t option : {toEcho, toSuppressGoAhead}) {
    if (ours_[option] != osNo) continue;
    ours_[option] = osWantYes;
    AppendCommand(replies, tbWill, option);
  }
  if (theirs_[toSuppressGoAhead] == osNo) {
    theirs_[toSuppressGoAhead] = osWantYes;
    AppendCommand(replies, tbDo, toSuppressGoAhead);
  }
}

void TelnetNegotiation::Receive(uint8_t verb, uint8_t option, std::string& replies) {
  switch (verb) {
    case tbWill:
    case tbWont:
      Answer(theirs_[option], verb == tbWill, TheyMay(option), tbDo, tbDont, option, replies);
      break;
    case tbDo:
    case tbDont:
      Answer(ours_[option], verb == tbDo, WeMay(option), tbWill, tbWont, option, replies);
      break;
    default:
      break;
  }
}

void TelnetNegotiation::Answer(OptionState& state, bool enable, bool acceptable, uint8_t agree,
                               uint8_t refuse, uint8_t option, std::string& replies) {
  switch (state) {
    case osNo:
      // A request to enable is answered either way; "stay off" needs none.
      if (!enable) return;
      if (acceptable) state = osYes;
      AppendCommand(replies, acceptable ? agree : refuse, option);
      return;
    case osYes:
      // Agreement repeated needs no answer; turning off must be agreed.
      if (enable) return;
      state = osNo;
      AppendCommand(replies, refuse, option);
      return;
    case osWantYes:
      // The answer to our request: never answered again.
      state = enable ? osYes : osNo;
      return;
  }
}

}  // namespace kw::platform::hosted
