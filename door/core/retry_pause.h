// The one service the store needs from the run besides the files: a pause
// between two attempts to open a file another process holds. The terminal
// gives it (Terminal::Delay, which sleeps in whole time slices and leaves a
// waiting key unread); a test may give any clock it likes. It cannot fail.
#pragma once

namespace kw {

class RetryPause {
 public:
  virtual ~RetryPause() = default;

  // Waits `hundredths` by the clock whether or not a key waits.
  virtual void Delay(int hundredths) = 0;

 protected:
  RetryPause() = default;
  RetryPause(const RetryPause&) = default;
  RetryPause& operator=(const RetryPause&) = default;
};

}  // namespace kw
