/*
 * Plays the caller from a queue of scripted entries and appends each sent byte to a capture
 * string. Receive looks only at the front entry, so one that is not yet due blocks those behind
 * it. taken_ is the read offset in that front entry and must return to 0 whenever the entry is
 * popped.
 */
#include "platform/sim/sim_line.h"

#include <utility>

namespace kw::platform::sim {

namespace {

constexpr int32_t kHundredthsPerDay = 8640000;

// Hundredths from `from` forward to `to`, across midnight when `to` is earlier.
int32_t Forward(int32_t from, int32_t to) {
  // The remainder keeps the sign of the difference: from 8639900 to 50 it is -8639850, and adding
  // a day gives 150.
  int32_t span = (to - from) % kHundredthsPerDay;
  return span < 0 ? span + kHundredthsPerDay : span;
}

}  // namespace

SimLine::SimLine() : SimLine([] { return int32_t{0}; }) {}

SimLine::SimLine(std::function<int32_t()> now) : now_(std::move(now)) {}

void SimLine::Script(std::string_view bytes) {
  if (bytes.empty()) return;
  script_.push_back(Entry{std::string(bytes), std::nullopt, 0});
}

void SimLine::ScriptAt(int32_t hundredthsSinceMidnight, std::string_view bytes) {
  script_.push_back(Entry{std::string(bytes), hundredthsSinceMidnight, now_()});
}

size_t SimLine::pendingBytes() const {
  size_t pending = 0;
  for (const Entry& entry : script_) pending += entry.bytes.size();
  // The sum counts the front entry in full, so its bytes already received come off once.
  return pending - taken_;
}

void SimLine::DropCarrierAfterSent(size_t count) {
  if (count == 0) {
    carrier_ = false;
    // Cancels an earlier countdown, which could otherwise drop a carrier that is switched on again
    // later.
    carrierBytesLeft_.reset();
  } else {
    carrierBytesLeft_ = count;
  }
}

bool SimLine::Due(const Entry& entry) const {
  if (!entry.dueAt) return true;
  // Both spans start at the scripting time. Scripted at 8639900 for 50, the wait is 150: a clock
  // of 0 has covered 100, a clock of 50 all of it.
  return Forward(entry.scriptedAt, now_()) >= Forward(entry.scriptedAt, *entry.dueAt);
}

std::optional<uint8_t> SimLine::Receive() {
  if (!carrier_) return std::nullopt;
  while (!script_.empty()) {
    Entry& front = script_.front();
    if (!Due(front)) return std::nullopt;
    if (taken_ < front.bytes.size()) {
      uint8_t byte = static_cast<uint8_t>(front.bytes[taken_]);
      // The byte is copied out first because the pop destroys the entry that `front` refers to.
      if (++taken_ == front.bytes.size()) {
        script_.pop_front();
        taken_ = 0;
      }
      return byte;
    }
    script_.pop_front();  // an empty timed entry: only a pause
    taken_ = 0;
  }
  return std::nullopt;
}

void SimLine::Send(uint8_t byte) {
  sent_.push_back(static_cast<char>(byte));
  if (carrierBytesLeft_ && --*carrierBytesLeft_ == 0) {
    carrier_ = false;
    carrierBytesLeft_.reset();
  }
}

void SimLine::SetSpeed(uint32_t bitsPerSecond) {
  speed_ = bitsPerSecond;
  ++setSpeedCount_;
}

void SimLine::RaiseDtrRts() {
  dtr_ = true;
  rts_ = true;
  ++raiseCount_;
}

}  // namespace kw::platform::sim
