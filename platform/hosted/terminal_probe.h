// Asks a caller's ANSI terminal whether it reads UTF-8: a cursor position
// report (ESC [6n), one character whose UTF-8 form is two bytes (ø, C3 B8),
// and a second report. A UTF-8 terminal moves one column, an 8-bit one (a PC
// ANSI terminal showing ├╕) two. Anything else, or no second answer, is
// taken as 8-bit: CP865 is what every caller got before.
//
// The probe reads the caller's bytes as they come: an answer (ESC [ row ;
// column R) is taken out, everything else is kept as keys, in order, so keys
// typed meanwhile are not lost. An answer may come split across reads. Once
// the asking is over, answers still owed are taken out too when one arrives
// whole in a read; a begun one that the read leaves unfinished is given back
// as keys (ReleaseHeld), so no key is held back waiting for more input.
//
// Bytes in, keys and verdict out: no descriptor, no clock (the line that
// asks keeps the time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/hosted/caller_charset.h"

namespace kw::platform::hosted {

class TerminalProbe {
 public:
  // How long the terminal has to answer.
  static constexpr int kAnswerWaitMs = 1000;

  // The bytes that ask.
  static std::string Question();

  // Takes one received byte: a byte of an answer is kept back, anything
  // else (with bytes kept back that turn out not to be an answer) is
  // appended to `keys`.
  void Feed(uint8_t byte, std::string& keys);
  // A begun answer's bytes, given back as keys.
  void ReleaseHeld(std::string& keys);
  bool holding() const { return !held_.empty(); }

  // Both answers are in.
  bool answered() const { return second_.has_value(); }
  // Answers asked for and not yet in.
  bool owesAnswers() const { return !second_; }

  // What the answers say: ccUtf8 or ccCp865.
  CallerCharset Verdict() const;
  // What puts the terminal's screen back as it was before the question:
  // the cursor to where the first answer said it was and the rest of the
  // line cleared; without an answer, two columns back (what an 8-bit
  // terminal drew) and the rest cleared.
  std::string Wipe() const;

 private:
  struct Position {
    int row = 0;
    int column = 0;
  };

  enum State : uint8_t { psIdle, psEscape, psRow, psColumn };

  // An answer has ended.
  void Take(Position position);
  void GiveBack(uint8_t byte, std::string& keys);

  State state_ = psIdle;
  std::string held_;
  Position reading_;
  std::optional<Position> first_;
  std::optional<Position> second_;
};

}  // namespace kw::platform::hosted
