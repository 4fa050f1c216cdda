// Runs a built program as a child process for end-to-end tests: keys on its
// standard input through a pipe, its standard output and error captured
// together, and optionally a caller on a socket line handed over as an
// inherited descriptor named by KESTROWA_LINE=fd:N, just as a BBS front end
// hands over a connected caller.
//
// Every run is bounded by a real-time limit. It is a safety net for a program
// that hangs, not a timing assertion: when it is reached the whole process
// group is killed and the result says timedOut. Use RunToEnd (run_to_end.h)
// in a test, which turns that into a test failure.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kw::testsupport {

// The path of program `name` in the build directory named by KW_BUILD_DIR
// (CTest sets it), or "" when the variable is unset or no executable of that
// name is there, so a test can GTEST_SKIP.
std::string BuiltProgram(const std::string& name);
// What `program` runs as: itself when it holds a "/", else the first
// executable of that name in PATH; `program` unchanged when there is none.
std::string FindInPath(const std::string& program);
// The path of the installed program `name` (no "/" in it) from PATH; ""
// when PATH has none, for a test that needs a tool from Debian.
std::string InstalledProgram(const std::string& name);

// The test's end of one conversation with the program: the local keyboard
// (keys in, the program's output received) or the caller's line.
class ProgramPeer {
 public:
  ProgramPeer(const ProgramPeer&) = delete;
  ProgramPeer& operator=(const ProgramPeer&) = delete;

  // Everything received so far.
  const std::string& received() const { return received_; }
  // Queues bytes; they are written as the program takes them. Ignored after
  // HangUp or once the program has closed its end.
  void Send(std::string_view bytes);
  // Ends the conversation once the queued bytes are written. Keyboard: the
  // program reads end of input (its output is still captured). Line: the
  // caller hangs up; the program loses its peer and nothing more is received.
  void HangUp() { hangUp_ = true; }
  bool hungUp() const { return hangUp_; }

 private:
  friend class ProgramRunner;
  ProgramPeer() = default;

  std::string received_;
  std::string pending_;
  bool hangUp_ = false;
  bool writeClosed_ = false;
  bool reset_ = false;
};

// Called with each chunk as it arrives (already appended to received()), so a
// script can answer prompts: look at received(), Send, or HangUp.
using Responder = std::function<void(ProgramPeer& peer, std::string_view chunk)>;

struct ProgramRun {
  std::string program;  // a path, or a name looked up in PATH
  std::vector<std::string> arguments;
  std::string workingDirectory;  // "" = the test's own
  // Set in the child's environment, beside (or over) the test's own.
  std::vector<std::pair<std::string, std::string>> environment;

  // Local keyboard. The keys are written first; standard input is then closed
  // unless keysStayOpen or a responder is given, which keeps it open until
  // the responder hangs up or the program ends.
  std::string keys;
  bool keysStayOpen = false;
  Responder onOutput;

  // Caller line: a socket pair, the child's end inherited and named in
  // KESTROWA_LINE as "fd:" N followed by lineSuffix (e.g. ":telnet").
  bool callerLine = false;
  std::string lineSuffix;
  // A TCP connection on the loopback instead of the socket pair, as a
  // caller's own: only TCP ends a connection with a reset.
  bool callerOverTcp = false;
  std::string callerSends;  // written up front
  bool callerHangsUpAfterSending = false;
  Responder onCallerReceives;

  std::chrono::milliseconds timeLimit{20000};
  // Above 0: the program and its process group are killed (SIGKILL) this
  // long after the start, as a crash or a lost machine ends a run at any
  // moment; a program that has ended by then is not touched.
  std::chrono::microseconds killAfter{0};
};

struct ProgramResult {
  bool exited = false;  // ended by exit(); exitCode is then valid
  int exitCode = -1;
  int signal = 0;              // the signal that ended it, else 0
  bool timedOut = false;       // killed at the time limit
  bool killed = false;         // killed at killAfter, while still running
  std::string output;          // standard output and error, interleaved
  std::string callerReceived;  // every byte the program sent on the line
  bool callerReset = false;    // the line ended with a reset, not an orderly close

  // One line for a failure message: how it ended and what it printed.
  std::string Describe() const;
};

// The last line of a program's output without its line end: what a program
// writes last, after its screen (a note on standard error).
std::string LastOutputLine(const std::string& output);

// Starts the program and runs the conversation to its end: the program has
// ended and its output and line are drained, or the time limit has passed.
// The program runs in a process group of its own; whatever it leaves running
// there is killed when it ends. A program that cannot be started ends with
// exit code 127 and says why on its output.
ProgramResult RunProgram(const ProgramRun& run);

}  // namespace kw::testsupport
