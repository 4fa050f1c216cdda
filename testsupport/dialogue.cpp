/*
 * Plays a list of steps against a running program by searching the bytes received so far. Advance
 * moves next_ and from_ forward and records in ends_ where each matched text ended; Waiting and
 * Screen read that state to explain a failure or cut out one step's output, so they need the same
 * received bytes.
 */
#include "testsupport/dialogue.h"

#include "common/cp865.h"

namespace kw::testsupport {

std::string Dialogue::Waiting(const std::string& received) const {
  // Must come first, since steps_[next_] is past the end once all steps are done.
  if (finished()) return "finished";
  const size_t tail = received.size() > 300 ? received.size() - 300 : 0;
  return "step " + std::to_string(next_) + " waits for \"" + steps_[next_].text +
         "\"; last received: " + Cp865ToUtf8(received.substr(tail));
}

std::string Dialogue::Screen(const std::string& received, size_t index) const {
  if (index >= ends_.size()) return "";
  const size_t from = index == 0 ? 0 : ends_.at(index - 1);
  return received.substr(from, ends_.at(index) - from);
}

void Dialogue::Advance(ProgramPeer& peer) {
  // Loops because one batch of output may hold the texts of several steps. Searching from from_
  // keeps a text already matched from satisfying the next step.
  while (next_ < steps_.size()) {
    const Step& step = steps_[next_];
    const size_t at = peer.received().find(step.text, from_);
    if (at == std::string::npos) return;
    from_ = at + step.text.size();
    ends_.push_back(from_);
    ++next_;
    // The step already counts as reached, and its keys are not sent.
    if (step.hangUp) {
      peer.HangUp();
      return;
    }
    peer.Send(step.keys);
  }
}

}  // namespace kw::testsupport
