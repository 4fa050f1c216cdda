// Everything the door shows the caller and every key it reads: output to the
// local screen and, in a remote run, to the caller through the serial driver,
// in colour; keys from both; waits, prompts, input fields and the clock.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/counted_string.h"
#include "common/cp865.h"
#include "door/core/day_clock.h"
#include "door/core/door_run.h"
#include "door/core/retry_pause.h"
#include "door/terminal/key_set.h"
#include "door/terminal/serial_driver.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/pc.h"

namespace kw {

// What both screens are shown of a text from a record or a file, or typed
// by a caller (names, comments, file names, dates, the BBS name): each
// control byte, below 0x20 and DEL, as kControlStandIn, one byte for one so
// fields and columns keep their width; every other byte as it is. So shown,
// such a text cannot move the cursor, ring a bell or begin an escape
// sequence on the caller's terminal or the local screen. The text itself,
// as stored, is not changed. The door's own texts, sequences and line ends
// are written as they are.
Text VisibleText(std::string_view stored);
// "¿": printable in code page 865 and in every character set a caller's
// line may translate it to, no control in any of them (C0, DEL or C1), and
// unlike "?" not a character a caller would have typed in its place.
inline constexpr char kControlStandIn = Cp865("¿").front();

// When a wait next has something to do: `length` hundredths after `start`
// (hundredths since midnight). Its time slices sleep no longer, so a wait
// costs no processor time between the moments it acts. The default: nothing
// is due but a key.
struct WaitDue {
  int32_t start = 0;
  int32_t length = platform::Pc::kNothingDue;
};

class Terminal : public RetryPause {
 public:
  Terminal(platform::Console& console, platform::Pc& pc, platform::Dos& dos, SerialDriver& serial,
           DoorRun& run)
      : console_(console), pc_(pc), dos_(dos), serial_(serial), run_(run) {}
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Output to the local screen and, in a remote run, to the caller. Each
  // WriteText may end the run silently (ErrorExit 12) on carrier loss; the
  // escape sequences of ClearScreen and SetColour are sent without that test.
  void WriteText(std::string_view text);
  void WriteLine(std::string_view text);
  void ClearScreen();
  void SetColour(uint8_t colour);  // 1-15
  void WriteColouredLine(uint8_t colour1, uint8_t colour2, uint8_t colour3, std::string_view part1,
                         std::string_view part2, std::string_view part3);

  // Input and waits: keys from the local keyboard (first) and the caller.
  bool KeyWaiting();
  // A local extended key arrives as 0, then its scan code.
  uint8_t GetKey();
  // Up to `rounds` time-slice releases, stopping at once when a key waits;
  // none sleeps beyond `due`.
  void Idle(int rounds, const WaitDue& due = {});
  // Never returns 0; 300 seconds without a key end the run (TimeoutExit).
  uint8_t WaitForKey();
  // Waits `hundredths`, ending early (key left unread) when a key waits.
  void Pause(int rounds, int hundredths);
  // Waits `hundredths` by the clock whether or not a key waits, and reads
  // none: the pause between share retries. Sleeps in whole time slices, so
  // a waiting key neither cuts it short nor keeps the processor busy.
  void Delay(int hundredths) override;
  // The text with its [bracketed] hot keys in keyColour, then a countdown of
  // `seconds`. The accepted key (unfolded, echoed upper case or "#"), or 0
  // after `seconds` without one; keys outside the set are dropped unechoed.
  uint8_t PromptHotKey(std::string_view text, const KeySet& keys, uint8_t textColour,
                       uint8_t keyColour, int16_t seconds);
  // An edit field of `maxLength` (at most 80) starting with `initial`; Enter
  // takes it. A one-character field takes its first printable key, folded.
  // 300 seconds without a key end the run (TimeoutExit).
  Text InputLine(std::string_view prompt, int maxLength, std::string_view initial);

  // The clock.
  int32_t SecondsSinceMidnight();
  int32_t HundredthsSinceMidnight();
  Text ClockText();    // "HH:MM"
  Text TodayYymmdd();  // "960615"
  // Hundredths until `due` (0 once it has come); kNothingDue stays so.
  int32_t HundredthsUntil(const WaitDue& due);

  // "Timeout..." to the caller, then the silent ErrorExit 11.
  [[noreturn]] void TimeoutExit();

  platform::Console& console() { return console_; }
  SerialDriver& serial() { return serial_; }
  platform::Dos& dos() { return dos_; }
  DoorRun& run() { return run_; }

 private:
  platform::Console& console_;
  platform::Pc& pc_;
  platform::Dos& dos_;
  SerialDriver& serial_;
  DoorRun& run_;
};

}  // namespace kw
