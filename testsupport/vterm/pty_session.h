// A program (or a function of the test, in a child process) running on a
// pty whose master end the test holds, read through a VtermScreen as a
// terminal would show it. The test types keys with Send, waits until a text
// is on the screen with WaitFor, and collects the exit with WaitExit.
//
// Every wait has a real-time limit. It is a safety net for a program that
// hangs, not a timing assertion: a wait that reaches it returns false (or
// timedOut), and the test then fails with the screen in its message.
//
// Keys typed before the program has put the terminal in raw mode meet the
// pty's line discipline (echo, line editing, Ctrl-C as SIGINT): wait for the
// program's prompt first.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testsupport/vterm/vterm_screen.h"

namespace kw::testsupport {

struct PtyExit {
  bool exited = false;  // ended by exit(); exitCode is then valid
  int exitCode = -1;
  int signal = 0;         // the signal that ended it, else 0
  bool timedOut = false;  // still running at the limit, and killed

  // One line for a failure message.
  std::string Describe() const;
};

class PtySession {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  static constexpr std::chrono::milliseconds kSafetyLimit{20000};

  // The pty gets the screen's size.
  explicit PtySession(VtermScreen::Encoding encoding = VtermScreen::veUtf8,
                      int rows = VtermScreen::kRows, int columns = VtermScreen::kColumns);
  // A child still running is killed with everything in its process group.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts argv[0] (a path, or a name looked up in the test's PATH) with
  // argv as its arguments, in `cwd` ("" = the test's own), with the test's
  // environment and `environment` set over it. The pty is the program's
  // controlling terminal and its standard input, output and error; the
  // program leads a session (and process group) of its own.
  // Returns false when no pty or process could be made. A program that
  // cannot be started shows why on the screen and exits with 127.
  bool Start(const std::vector<std::string>& argv, const std::string& cwd = "",
             const Environment& environment = {});
  // Runs `child` in a forked child process on the pty; what it returns is
  // the exit code. It must not use GoogleTest assertions (they would count
  // in the child only): it reports through what it writes and its code.
  bool Start(const std::function<int()>& child);

  // Types `bytes` as keys, waiting while the pty's input is full (reading
  // the program's output meanwhile). Returns false if not all were taken:
  // the program has closed the terminal, or kSafetyLimit passed.
  bool Send(std::string_view bytes);

  // Reads the program's output into the screen until `text` stands within
  // one row. Returns false if the program closed the terminal, or `limit`
  // passed, before that.
  bool WaitFor(std::string_view text, std::chrono::milliseconds limit = kSafetyLimit);

  // Reads the program's output until it has ended, then reaps it; whatever
  // it left running in its process group is killed. Past `limit` the
  // program is killed and the result says timedOut. After the end, later
  // calls give the same result.
  PtyExit WaitExit(std::chrono::milliseconds limit = kSafetyLimit);

  // Sends `signal` to the program alone; false once it has been reaped.
  bool Signal(int signal);
  // The pty's settings as the program has set or left them, read through
  // the master end (Linux answers with the terminal's own); false when they
  // cannot be read.
  bool ReadModes(termios& modes) const;

  const VtermScreen& screen() const { return screen_; }
  // Every byte the program wrote to the terminal, as received.
  const std::string& output() const { return output_; }
  bool running() const { return pid_ > 0 && !reaped_; }

 private:
  bool OpenAndFork(pid_t& pid);
  // Waits up to `timeoutMs` for output, then reads what is there into the
  // screen and sends the terminal's replies back.
  void Pump(int timeoutMs);
  bool ChildHasEnded() const;
  void KillAndReap();

  VtermScreen screen_;
  int rows_;
  int columns_;
  int master_ = -1;
  bool terminalClosed_ = false;  // no process holds the pty's other end
  pid_t pid_ = -1;
  bool reaped_ = false;
  PtyExit exit_;
  std::string output_;
};

}  // namespace kw::testsupport
