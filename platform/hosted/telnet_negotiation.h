// The door's side of telnet option negotiation on the caller's own telnet
// socket, by the Q method of RFC 1143. At the start the door offers to echo
// and to suppress go-ahead (WILL ECHO, WILL SGA) and asks the client to
// suppress go-ahead too (DO SGA): with both, a client such as inetutils
// telnet leaves line mode and local echo, so hot keys work without Enter.
// What the client asks is answered: BINARY is agreed both ways, ECHO and SGA
// as offered, everything else refused (DONT/WONT). A request for what is
// already so, and the answer to one of our own requests, get no reply, so
// two parties can never keep each other negotiating. A front end that
// negotiated before the door ran thus sees only agreement it already has.
//
// The door never asks to turn an option off (not even at the end of the run:
// the front end's settings stay), so an option is never in the Q method's
// WANTNO state and its queue is never needed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kw::platform::hosted {

enum TelnetByte : uint8_t {
  tbSe = 240,  // end of sub-negotiation
  tbNop = 241,
  tbSb = 250,  // start of sub-negotiation
  tbWill = 251,
  tbWont = 252,
  tbDo = 253,
  tbDont = 254,
  tbIac = 255,
};

enum TelnetOption : uint8_t {
  toBinary = 0,
  toEcho = 1,
  toSuppressGoAhead = 3,
};

class TelnetNegotiation {
 public:
  // Q method states of one option on one side.
  enum OptionState : uint8_t {
    osNo,
    osYes,
    osWantYes,  // asked for, no answer yet
  };

  // Appends the door's opening offers and asks to `replies`.
  void Start(std::string& replies);
  // Takes IAC `verb` `option` from the client (verb WILL, WONT, DO or DONT)
  // and appends the answer, if one is due, to `replies`.
  void Receive(uint8_t verb, uint8_t option, std::string& replies);

  // The door's side of `option` (it echoes, it suppresses go-ahead ...).
  OptionState Ours(uint8_t option) const { return ours_[option]; }
  // The client's side of `option`.
  OptionState Theirs(uint8_t option) const { return theirs_[option]; }

 private:
  // One side's rule: `enable` is WILL or DO from the client, `agree` and
  // `refuse` are the verbs the door answers with.
  static void Answer(OptionState& state, bool enable, bool acceptable, uint8_t agree,
                     uint8_t refuse, uint8_t option, std::string& replies);

  std::array<OptionState, 256> ours_{};
  std::array<OptionState, 256> theirs_{};
};

// Appends IAC `verb` `option` to `wire`.
void AppendCommand(std::string& wire, uint8_t verb, uint8_t option);

}  // namespace kw::platform::hosted
