/*
 * Serves scripted keys from a queue, first in, first out, and sends each write to both the
 * transcript and the screen model.
 */
#include "platform/sim/sim_console.h"

#include "platform/program_end.h"

namespace kw::platform::sim {

void SimConsole::PushKeys(std::string_view bytes) {
  for (const char c : bytes) keys_.push_back(static_cast<uint8_t>(c));
}

void SimConsole::PushKey(uint8_t key) { keys_.push_back(key); }

void SimConsole::PushExtendedKey(uint8_t scanCode) {
  keys_.push_back(0);
  keys_.push_back(scanCode);
}

void SimConsole::Write(std::string_view text) {
  written_.append(text);
  screen_.Write(text);
}

uint8_t SimConsole::ReadKey() {
  // Tested first, because front() on an empty deque is undefined.
  if (keys_.empty()) throw ProgramEnd{1};
  const uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace kw::platform::sim
