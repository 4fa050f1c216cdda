/*
 * Tells from cursor position reports whether a terminal drew a two-byte character in one column.
 * Feed is a state machine that keeps the bytes of a possible report in held_ while it builds the
 * numbers in reading_. A complete report goes to Take, and a broken one goes back to the keys
 * through GiveBack. Verdict and Wipe work only from the positions Take has stored. held_ is empty
 * exactly when the state is psIdle, and every way out of a state must keep that so.
 */
#include "platform/hosted/terminal_probe.h"

#include <string_view>

namespace kw::platform::hosted {

namespace {

constexpr char kEsc = '\x1B';
constexpr std::string_view kPositionQuestion = "\x1B[6n";
// ø: one column on a UTF-8 terminal, ├╕ on an 8-bit one.
constexpr std::string_view kTwoByteCharacter = "\xC3\xB8";
// Rows and columns past this are no real answer.
constexpr int kLargestCoordinate = 9999;

bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

std::string TerminalProbe::Question() {
  return std::string(kPositionQuestion) + std::string(kTwoByteCharacter) +
         std::string(kPositionQuestion);
}

void TerminalProbe::GiveBack(uint8_t byte, std::string& keys) {
  // This must come first: it empties held_ and returns to psIdle, so a new ESC starts a fresh
  // sequence.
  ReleaseHeld(keys);
  // The byte that broke the answer off may begin one itself.
  if (byte == kEsc && owesAnswers()) {
    held_.push_back(kEsc);
    state_ = psEscape;
    return;
  }
  keys.push_back(static_cast<char>(byte));
}

void TerminalProbe::ReleaseHeld(std::string& keys) {
  keys += held_;
  held_.clear();
  state_ = psIdle;
}

void TerminalProbe::Feed(uint8_t byte, std::string& keys) {
  switch (state_) {
    case psIdle:
      if (byte == kEsc && owesAnswers()) {
        held_.push_back(kEsc);
        state_ = psEscape;
      } else {
        keys.push_back(static_cast<char>(byte));
      }
      return;
    case psEscape:
      if (byte != '[') return GiveBack(byte, keys);
      held_.push_back('[');
      reading_ = Position{};
      state_ = psRow;
      return;
    case psRow:
      // The limit is tested before the digit is added, so a row of 9999 takes no further digit and
      // the int cannot overflow. More than two bytes held means that a digit has followed ESC [.
      if (IsDigit(byte) && reading_.row < kLargestCoordinate) {
        reading_.row = reading_.row * 10 + (byte - '0');
      } else if (byte == ';' && held_.size() > 2) {
        state_ = psColumn;
      } else {
        return GiveBack(byte, keys);
      }
      held_.push_back(static_cast<char>(byte));
      return;
    case psColumn:
      if (IsDigit(byte) && reading_.column < kLargestCoordinate) {
        reading_.column = reading_.column * 10 + (byte - '0');
      } else if (byte == 'R' && held_.back() != ';') {
        // The last byte held is a digit here, so the column is present.
        held_.clear();
        state_ = psIdle;
        Take(reading_);
        return;
      } else {
        return GiveBack(byte, keys);
      }
      held_.push_back(static_cast<char>(byte));
      return;
  }
}

void TerminalProbe::Take(Position position) {
  if (!first_) {
    first_ = position;
  } else if (!second_) {
    second_ = position;
  }
}

CallerCharset TerminalProbe::Verdict() const {
  if (!first_ || !second_) return ccCp865;
  const bool oneColumn = second_->row == first_->row && second_->column == first_->column + 1;
  return oneColumn ? ccUtf8 : ccCp865;
}

std::string TerminalProbe::Wipe() const {
  if (!first_) return "\b\b\x1B[K";
  return "\x1B[" + std::to_string(first_->row) + ";" + std::to_string(first_->column) + "H\x1B[K";
}

}  // namespace kw::platform::hosted
