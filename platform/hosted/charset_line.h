// The caller's character set as a line on another line (see caller_charset.h
// for the sets): what the door sends is translated for the caller's
// terminal as it is collected, so a screen still goes out in one write; what
// the caller types is translated back before the door reads it.
//
// With ccAuto the line passes bytes as CP865 until the program says the
// terminal takes ANSI (TerminalTakesAnsi, at the start of a remote run for
// an ANSI caller): it then asks the terminal (terminal_probe.h) and stays
// AskingTerminal until both answers are in, TerminalProbe::kAnswerWaitMs
// have passed on its clock, or the caller has gone. Meanwhile Receive gives
// nothing: keys typed are kept and come after, the answers never. The
// probe's marks are wiped before anything else is sent. A caller that never
// answers gets CP865, as before.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/hosted/caller_charset.h"
#include "platform/hosted/line_wrapper.h"
#include "platform/hosted/terminal_probe.h"

namespace kw::platform::hosted {

// Milliseconds on a clock that only moves forward.
using LineClock = std::function<int64_t()>;
// The process's monotonic clock.
LineClock SteadyLineClock();

class CharsetLine final : public LineWrapper {
 public:
  CharsetLine(std::unique_ptr<SerialLine> transport, CallerCharset charset, LineClock clock);

  std::optional<uint8_t> Receive() override;
  void Send(uint8_t byte) override;
  void TerminalTakesAnsi() override;
  bool AskingTerminal() override;
  int WatchIntervalMs() const override;

  // ccAuto until asked and answered (or not), then what the caller gets.
  CallerCharset charset() const { return charset_; }

 private:
  // Takes in what has arrived, through the probe while it owes answers.
  // False when nothing more has.
  bool TakeIn();
  // Ends the asking: the verdict, and the marks wiped.
  void EndAsking();
  int MsLeftToAsk() const;

  CallerCharset charset_;
  LineClock clock_;
  TerminalProbe probe_;
  bool asking_ = false;
  bool asked_ = false;
  int64_t askedAt_ = 0;
  std::deque<char> rawKeys_;  // as typed, not yet translated
  std::string keys_;          // translated, for the door
  size_t keysTaken_ = 0;
  Utf8Keys utf8_;
};

}  // namespace kw::platform::hosted
