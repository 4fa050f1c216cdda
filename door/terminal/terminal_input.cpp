#include <algorithm>
#include <string>

#include "common/counted_string.h"
#include "common/key_codes.h"
#include "common/text.h"
#include "door/core/door_exit.h"
#include "door/terminal/colours.h"
#include "door/terminal/terminal.h"

namespace kw {

namespace {

constexpr int32_t kInactivityLimit = 300;  // seconds, WaitForKey
constexpr int kWaitIdleRounds = 10;
constexpr int kPromptIdleRounds = 2;
constexpr int kPromptPassHundredths = 94;
constexpr size_t kMaxPromptLength = 80;
constexpr size_t kCountdownLength = 6;

Text Countdown(int32_t secondsLeft) {
  return Cut(NumToText(secondsLeft) + "): ", kCountdownLength);
}

}  // namespace

bool Terminal::KeyWaiting() { return console_.KeyWaiting() || serial_.ReceiveWaiting(); }

uint8_t Terminal::GetKey() {
  if (console_.KeyWaiting()) return console_.ReadKey();
  return serial_.ReceiveByte();
}

void Terminal::Idle(int rounds, const WaitDue& due) {
  for (int i = 0; i < rounds; ++i) {
    if (KeyWaiting()) return;
    pc_.ReleaseTimeSlice(HundredthsUntil(due));
  }
}

uint8_t Terminal::WaitForKey() {
  int32_t start = SecondsSinceMidnight();
  // Nothing is due before the time-out: a lost carrier wakes the wait itself.
  const WaitDue timeOut{start * 100, kInactivityLimit * 100};
  uint8_t key = 0;
  int32_t now = start;
  do {
    key = 0;
    // Elapsed time is read before idling, so a key in the last pass counts.
    now = SecondsSinceMidnight();
    start = ApplyMidnightRule(start, now, kSecondsPerDay);
    if (!run_.localMode && !serial_.CarrierPresent()) ErrorExit(DoorError::exCarrierLost);
    Idle(kWaitIdleRounds, timeOut);
    // A 0 (first half of a local extended key, or a NUL from the caller) is
    // no key.
    if (KeyWaiting()) key = GetKey();
  } while (now - start < kInactivityLimit && key == 0);
  if (key == 0) TimeoutExit();
  return key;
}

void Terminal::Pause(int rounds, int hundredths) {
  int32_t start = HundredthsSinceMidnight();
  const WaitDue end{start, hundredths};
  int32_t now = start;
  do {
    now = HundredthsSinceMidnight();
    start = ApplyMidnightRule(start, now, kHundredthsPerDay);
    Idle(rounds, end);
  } while (now - start < hundredths && !KeyWaiting());
}

uint8_t Terminal::PromptHotKey(std::string_view text, const KeySet& keys, uint8_t textColour,
                               uint8_t keyColour, int16_t seconds) {
  const Text prompt = Cut(text, kMaxPromptLength);
  WriteLine("");
  int32_t start = SecondsSinceMidnight();
  SetColour(textColour);
  for (char c : prompt) {
    if (c == ']') SetColour(textColour);
    WriteText(std::string_view(&c, 1));
    if (c == '[') SetColour(keyColour);
  }
  WriteText(" (" + NumToText(seconds) + "): ");
  Text countdown = Countdown(seconds);
  SetColour(textColour);

  // Key 0 means "no key" to every caller, so it is never accepted, even by a
  // set that holds it.
  const auto accepted = [&keys](uint8_t key) { return key != 0 && keys.Contains(key); };
  uint8_t key = 0;
  int32_t now = start;
  do {
    key = 0;
    now = SecondsSinceMidnight();
    start = ApplyMidnightRule(start, now, kSecondsPerDay);
    WriteText(std::string(countdown.size(), static_cast<char>(kKeyBackspace)));
    countdown = Countdown(seconds - (now - start));
    WriteText(countdown);
    if (!run_.localMode && !serial_.CarrierPresent()) ErrorExit(DoorError::exCarrierLost);
    // The pause ends where the next countdown second is shown: its slices
    // sleep until then.
    Pause(kPromptIdleRounds, kPromptPassHundredths);
    if (KeyWaiting()) key = GetKey();
  } while (now - start < seconds && !accepted(key));

  if (!accepted(key)) return 0;
  const char echo = key <= 32 || key == kKeyDelete ? '#' : static_cast<char>(FoldLatinKey(key));
  WriteText(std::string_view(&echo, 1));
  return key;
}

void Terminal::TimeoutExit() {
  SetColour(kNormalColour);
  WriteLine("");
  WriteLine("");
  WriteLine("Timeout...");
  WriteLine("");
  ErrorExit(DoorError::exTimedOut);
}

}  // namespace kw
