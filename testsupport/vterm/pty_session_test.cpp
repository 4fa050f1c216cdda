/*
 * Runs PtySession against real child processes, both functions forked from the test and programs
 * started by path or name. Most child functions make their terminal raw, print what they received
 * as text and return a code, with 2 for a step that failed. The parent waits for that text, then
 * collects the exit.
 */
#include "testsupport/vterm/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "testsupport/temp_dir.h"

namespace kw::testsupport {
namespace {

// The child's side: the terminal in raw mode, as the programs put it.
bool MakeRaw() {
  // Starts from the present settings, since cfmakeraw changes only some of the fields.
  termios raw{};
  if (tcgetattr(0, &raw) != 0) return false;
  cfmakeraw(&raw);
  return tcsetattr(0, TCSANOW, &raw) == 0;
}

bool Put(const std::string& text) {
  // A short write counts as a failure.
  return write(1, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    // Unsigned, so that a byte from 0x80 up does not give a negative index. 0x7f picks digits 7
    // and 15, "7f".
    const auto byte = static_cast<unsigned char>(c);
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

// Reads until `count` bytes or `end` came.
std::string ReadKeys(size_t count, char end = '\0') {
  std::string keys;
  char buffer[512];
  while (keys.size() < count) {
    // With an end byte one at a time, so nothing after it is taken.
    const size_t wanted = end != '\0' ? 1 : std::min(sizeof buffer, count - keys.size());
    const ssize_t got = read(0, buffer, wanted);
    // End of input or an error returns the keys read so far, so the result may be shorter than
    // `count`.
    if (got <= 0) break;
    keys.append(buffer, static_cast<size_t>(got));
    if (end != '\0' && keys.back() == end) break;
  }
  return keys;
}

TEST(PtySessionTest, ChildFunctionGetsRawKeysAndItsExitIsCollected) {
  PtySession session;
  ASSERT_TRUE(session.Start([] {
    if (!MakeRaw() || !Put("READY")) return 2;
    const std::string keys = ReadKeys(3);
    return Put("\r\nGOT " + Hex(keys)) ? 3 : 2;
  }));
  EXPECT_TRUE(session.running());
  ASSERT_TRUE(session.WaitFor("READY")) << session.screen().Text();
  // Ctrl-C reaches a raw terminal's reader as a byte.
  EXPECT_TRUE(session.Send("\x03\r\x7f"));
  EXPECT_TRUE(session.WaitFor("GOT 030d7f")) << session.screen().Text();
  const PtyExit exit = session.WaitExit();
  EXPECT_TRUE(exit.exited) << exit.Describe();
  EXPECT_EQ(exit.exitCode, 3);
  EXPECT_FALSE(session.running());
  // Raw mode has turned off echo and output processing, so neither the typed keys nor an extra \r
  // before the newline appears.
  EXPECT_EQ(session.output(), "READY\r\nGOT 030d7f");
  EXPECT_EQ(session.WaitExit().exitCode, 3);  // the same once ended
}

TEST(PtySessionTest, ProgramRunsInItsDirectoryWithItsEnvironment) {
  TempDir dir;
  PtySession session;
  ASSERT_TRUE(session.Start({"sh", "-c", "pwd; echo \"$KW_PTY_VALUE\"; exit 5"},
                            dir.path().string(), {{"KW_PTY_VALUE", "seen"}}));
  const PtyExit exit = session.WaitExit();
  EXPECT_EQ(exit.exitCode, 5) << exit.Describe();
  // The shell reports the resolved path, which differs from dir.path() when the temporary
  // directory lies behind a symbolic link.
  EXPECT_EQ(session.screen().RowText(1), std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(session.screen().RowText(2), "seen");
  EXPECT_EQ(session.screen().CursorRow(), 3);
}

TEST(PtySessionTest, AProgramThatCannotStartSaysSoAndExitsWith127) {
  PtySession session;
  // Start succeeds because the fork did; the failed exec shows only in the child's output and exit
  // code.
  ASSERT_TRUE(session.Start({"/nonexistent/kw-program"}));
  EXPECT_FALSE(session.WaitFor("never shown"));  // the terminal closes first
  const PtyExit exit = session.WaitExit();
  EXPECT_EQ(exit.exitCode, 127) << exit.Describe();
  EXPECT_TRUE(session.screen().Shows("cannot start /nonexistent/kw-program"));

  PtySession empty;
  // The type is spelled out because bare braces would fit the std::function overload as well.
  EXPECT_FALSE(empty.Start(std::vector<std::string>{}));
  EXPECT_FALSE(empty.running());
}

TEST(PtySessionTest, TheTerminalAnswersTheProgramsQuestions) {
  PtySession session;
  ASSERT_TRUE(session.Start([] {
    // Moves the cursor to row 5, column 9 and asks for its position. The answer is six bytes, ESC
    // [ 5 ; 9 R, and ReadKeys stops at the R although 16 are allowed.
    if (!MakeRaw() || !Put("\x1b[5;9H\x1b[6n")) return 2;
    return Put("\r\nREPLY " + Hex(ReadKeys(16, 'R'))) ? 0 : 2;
  }));
  EXPECT_TRUE(session.WaitFor("REPLY 1b5b353b3952")) << session.screen().Text();
  EXPECT_EQ(session.WaitExit().exitCode, 0);
}

TEST(PtySessionTest, SendWaitsWhileTheInputIsFull) {
  // More than the pty holds, read slowly by a child that prints only at the end.
  constexpr size_t kCount = 100000;
  PtySession session;
  ASSERT_TRUE(session.Start([] {
    if (!MakeRaw() || !Put("READY")) return 2;
    // The child prints only after the full count has arrived, so one lost byte would leave it
    // reading and the parent's WaitFor would fail.
    return Put("\r\nCOUNT " + std::to_string(ReadKeys(kCount).size())) ? 0 : 2;
  }));
  ASSERT_TRUE(session.WaitFor("READY"));
  EXPECT_TRUE(session.Send(std::string(kCount, 'k')));
  EXPECT_TRUE(session.WaitFor("COUNT 100000")) << session.screen().Text();
  EXPECT_EQ(session.WaitExit().exitCode, 0);
}

TEST(PtySessionTest, AHangingProgramIsKilledAtTheLimit) {
  PtySession session;
  ASSERT_TRUE(session.Start([] {
    pause();
    return 0;
  }));
  const PtyExit exit = session.WaitExit(std::chrono::milliseconds(50));
  EXPECT_TRUE(exit.timedOut);
  EXPECT_FALSE(exit.exited);
  // WaitExit notes the timeout first and then kills and reaps, so the result holds both the
  // timeout and the signal.
  EXPECT_EQ(exit.signal, SIGKILL);
  EXPECT_FALSE(session.running());
}

}  // namespace
}  // namespace kw::testsupport
