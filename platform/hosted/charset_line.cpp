/*
 * Puts a character set between the door and the line below, and settles which set it is when it
 * was left to the terminal. Received bytes go from TakeIn, through the probe while it owes
 * answers, into rawKeys_, and Receive translates them into keys_ only when the door reads. While
 * asking_ is set, keys pile up untranslated, because the set is not known until EndAsking. Asking
 * ends only inside AskingTerminal, so the caller must keep calling it.
 */
#include "platform/hosted/charset_line.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace kw::platform::hosted {

LineClock SteadyLineClock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
}

CharsetLine::CharsetLine(std::unique_ptr<SerialLine> transport, CallerCharset charset,
                         LineClock clock)
    : LineWrapper(std::move(transport)), charset_(charset), clock_(std::move(clock)) {}

void CharsetLine::Send(uint8_t byte) {
  if (charset_ != ccUtf8 || byte < 0x80) {
    transport().Send(byte);
    return;
  }
  std::string bytes;
  AppendForUtf8Caller(bytes, byte);
  for (char c : bytes) transport().Send(static_cast<uint8_t>(c));
}

bool CharsetLine::TakeIn() {
  std::optional<uint8_t> byte = transport().Receive();
  if (!byte) {
    // A read ended inside what might be a late answer: it was a key.
    if (!asking_ && probe_.holding()) {
      std::string keys;
      probe_.ReleaseHeld(keys);
      rawKeys_.insert(rawKeys_.end(), keys.begin(), keys.end());
      return true;
    }
    return false;
  }
  // The probe stays in the path after the asking has timed out, so that a late answer is taken out
  // instead of reaching the door as keys.
  if (asked_ && probe_.owesAnswers()) {
    std::string keys;
    probe_.Feed(*byte, keys);
    rawKeys_.insert(rawKeys_.end(), keys.begin(), keys.end());
  } else {
    rawKeys_.push_back(static_cast<char>(*byte));
  }
  return true;
}

std::optional<uint8_t> CharsetLine::Receive() {
  if (asking_) {
    while (TakeIn()) {
    }
    return std::nullopt;
  }
  // A loop, as bytes taken in may complete no key: a lone C3 leaves keys_ empty, and more input is
  // tried before giving up.
  while (keysTaken_ == keys_.size()) {
    keys_.clear();
    keysTaken_ = 0;
    if (rawKeys_.empty() && !TakeIn()) return std::nullopt;
    while (!rawKeys_.empty()) {
      const auto raw = static_cast<uint8_t>(rawKeys_.front());
      rawKeys_.pop_front();
      if (charset_ == ccUtf8) {
        utf8_.Feed(raw, keys_);
      } else {
        keys_.push_back(static_cast<char>(raw));
      }
    }
  }
  return static_cast<uint8_t>(keys_[keysTaken_++]);
}

void CharsetLine::TerminalTakesAnsi() {
  if (charset_ != ccAuto || asked_) return;
  asked_ = true;
  asking_ = true;
  askedAt_ = clock_();
  for (char c : TerminalProbe::Question()) transport().Send(static_cast<uint8_t>(c));
  transport().Flush();
}

int CharsetLine::MsLeftToAsk() const {
  const int64_t left = askedAt_ + TerminalProbe::kAnswerWaitMs - clock_();
  // Asked at 5000 with a wait of 1000, a clock at 5400 leaves 600; past 6000 it stays at 0.
  return static_cast<int>(std::clamp<int64_t>(left, 0, TerminalProbe::kAnswerWaitMs));
}

bool CharsetLine::AskingTerminal() {
  if (!asking_) return false;
  // What has arrived is read before the time and the carrier are checked, so an answer already
  // there still counts.
  while (TakeIn()) {
  }
  if (probe_.answered() || MsLeftToAsk() == 0 || !transport().CarrierDetect()) EndAsking();
  return asking_;
}

void CharsetLine::EndAsking() {
  asking_ = false;
  charset_ = probe_.Verdict();
  for (char c : probe_.Wipe()) transport().Send(static_cast<uint8_t>(c));
  transport().Flush();
}

int CharsetLine::WatchIntervalMs() const {
  const int below = transport().WatchIntervalMs();
  if (!asking_) return below;
  const int left = MsLeftToAsk();
  // A negative interval from below sets no limit, and std::min would wrongly prefer it to the time
  // left.
  return below >= 0 ? std::min(below, left) : left;
}

}  // namespace kw::platform::hosted
