// A scripted conversation with a program run by RunProgram: each turn waits
// until its text has arrived after the previous turn's text, then sends its
// keys (or hangs up). The dialogue lives in the test while the responder it
// hands out runs, so a test can ask afterwards how far it got.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testsupport/program_run.h"

namespace kw::testsupport {

struct Step {
  std::string text;
  std::string keys;
  bool hangUp = false;
};

class Dialogue {
 public:
  explicit Dialogue(std::vector<Step> steps) : steps_(std::move(steps)) {}

  Responder responder() {
    return [this](ProgramPeer& peer, std::string_view) { Advance(peer); };
  }
  bool finished() const { return next_ == steps_.size(); }
  // For a failure message: the turn still waited for and the last bytes
  // received, shown readably.
  std::string Waiting(const std::string& received) const;
  // What arrived while step `index` waited: from the previous step's text
  // to the end of its own; "" for a step never reached.
  std::string Screen(const std::string& received, size_t index) const;

 private:
  void Advance(ProgramPeer& peer);

  std::vector<Step> steps_;
  std::vector<size_t> ends_;
  size_t next_ = 0;
  size_t from_ = 0;
};

}  // namespace kw::testsupport
