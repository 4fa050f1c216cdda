/*
 * Runs HostedConsole with pipes in place of keyboard and screen, and once in a child process on a
 * pseudo-terminal. Bytes put into the key pipe are decoded into key codes when a test calls
 * KeyWaiting, PollKeyboard or ReadKey, and the bytes the console wrote are collected from the
 * screen pipe. Written text is held by the console until a key wait, a flush or its end, so a test
 * must reach one of these before it looks at the screen pipe. The pipes are declared before the
 * console that uses them, so their descriptors outlive it.
 */
#include "platform/hosted/hosted_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "platform/program_end.h"
#include "testsupport/vterm/pty_session.h"

namespace kw::platform::hosted {
namespace {

// Owns both descriptors. Copying is deleted because two owners would close the same numbers twice,
// and the second close could hit a descriptor opened meanwhile.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(ends_.data()), 0); }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }
  // The write blocks when the pipe is full and nothing else drains it in these tests, so the bytes
  // must fit; the largest put is 8000. A failed ASSERT leaves only Put, and the calling test
  // carries on.
  void Put(std::string_view bytes) const {
    ASSERT_EQ(write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What is in the pipe now; never waits.
  std::string Available() const {
    std::string out;
    std::array<char, 4096> buffer;
    pollfd in{ends_[0], POLLIN, 0};
    // The zero timeout makes this usable while the write end is open, where a bare read of an
    // empty pipe would block. A closed writer with nothing left gives POLLHUP without POLLIN,
    // which also ends the loop.
    while (poll(&in, 1, 0) > 0 && (in.revents & POLLIN) != 0) {
      const ssize_t n = read(ends_[0], buffer.data(), buffer.size());
      if (n <= 0) break;
      out.append(buffer.data(), static_cast<size_t>(n));
    }
    return out;
  }
  void CloseRead() { Close(0); }
  void CloseWrite() { Close(1); }

 private:
  void Close(size_t end) {
    if (ends_[end] >= 0) close(ends_[end]);
    // The -1 keeps the destructor from closing an end again that a test has already closed.
    ends_[end] = -1;
  }
  std::array<int, 2> ends_{-1, -1};
};

// An extended key counts as two: a 0 and then its scan code. Asking for more codes than are queued
// would block while the pipe's writer is open.
std::vector<uint8_t> ReadKeys(HostedConsole& console, size_t count) {
  std::vector<uint8_t> keys;
  for (size_t i = 0; i < count; ++i) keys.push_back(console.ReadKey());
  return keys;
}

TEST(HostedConsoleKeysTest, KeysFromAPipeAreDecoded) {
  Pipe keys;
  Pipe screen;
  HostedConsole console(keys.readEnd(), screen.writeEnd(), true);
  EXPECT_FALSE(console.KeyWaiting());
  // Twelve bytes become eight codes: CR stays 13, ESC [ D becomes 0 and scLeft, 0x7F becomes 8,
  // ESC [ 3 ~ becomes 0 and scDelete, and the UTF-8 pair C3 B8 becomes the single byte 0x9B.
  keys.Put("a\r\x1b[D\x7f\x1b[3~\xc3\xb8");
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(ReadKeys(console, 8), (std::vector<uint8_t>{'a', 13, 0, scLeft, 8, 0, scDelete, 0x9B}));
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_EQ(console.KeyboardDescriptor(), keys.readEnd());
}

TEST(HostedConsoleKeysTest, QuietInputTurnsALoneEscIntoTheEscKey) {
  Pipe keys;
  Pipe screen;
  // No quiet time: the test does not wait for the real 30 ms.
  HostedConsole console(keys.readEnd(), screen.writeEnd(), false, std::chrono::milliseconds(0));
  // The write end stays open, so the ESC is completed by the quiet time running out and not by the
  // end of input.
  keys.Put("\x1b");
  EXPECT_EQ(console.ReadKey(), 27);
}

TEST(HostedConsoleKeysTest, EndOfInputStopsPollingAndReadKeyEndsTheProgram) {
  Pipe keys;
  Pipe screen;
  HostedConsole console(keys.readEnd(), screen.writeEnd(), false);
  keys.Put("x\x1b");
  // Bytes already in a pipe stay readable after its writer closes, so both keys must still arrive
  // before the end is noticed.
  keys.CloseWrite();
  EXPECT_EQ(console.ReadKey(), 'x');
  EXPECT_EQ(console.ReadKey(), 27);  // the lone ESC ends with the input
  EXPECT_FALSE(console.KeyWaiting());
  // poll(2) skips a negative descriptor, while a pipe whose writer has gone would be reported at
  // every call.
  EXPECT_EQ(console.KeyboardDescriptor(), -1);
  console.PollKeyboard();  // harmless once ended
  // Caught by hand and not with EXPECT_THROW, because the exit code and signal carried by the
  // exception are checked too.
  try {
    console.ReadKey();
    ADD_FAILURE() << "ReadKey returned after the end of input";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_EQ(end.signal, 0);
  }
}

TEST(HostedConsoleKeysTest, ReadAheadIsBounded) {
  Pipe keys;
  Pipe screen;
  HostedConsole console(keys.readEnd(), screen.writeEnd(), false);
  // Each 'k' is one key and KeyWaiting takes none away, so bytes still in the pipe after 100 calls
  // show that the console stopped reading ahead.
  keys.Put(std::string(8000, 'k'));
  // A program that only asks whether a key waits stops reading at some point.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(console.KeyWaiting());
  EXPECT_FALSE(keys.Available().empty());
}

TEST(HostedConsoleKeysTest, TypedKeysJoinTheKeyboardsInTurn) {
  Pipe keys;
  Pipe screen;
  HostedConsole console(keys.readEnd(), screen.writeEnd(), false);
  keys.Put("a\x1b[D");
  EXPECT_TRUE(console.KeyWaiting());  // read and decoded now: a, 0, Left
  // The length is given because the text holds a NUL. Typed bytes are key codes already: 0 and
  // 0x53 come back unchanged as 0 and scDelete.
  console.TypeKeys(std::string("b\x00\x53", 3));
  // This byte is still in the pipe when the keys are typed, so it comes out after them although
  // nothing has been taken from the queue yet.
  keys.Put("c");
  EXPECT_EQ(ReadKeys(console, 7), (std::vector<uint8_t>{'a', 0, scLeft, 'b', 0, scDelete, 'c'}));
  EXPECT_FALSE(console.KeyWaiting());

  // Typed keys count against the read-ahead: while they wait, a typist is
  // told to wait and the keyboard is not read.
  console.TypeKeys(std::string(1024, 't'));
  EXPECT_FALSE(console.HasKeyRoom());
  keys.Put("k");
  console.PollKeyboard();
  EXPECT_EQ(keys.Available(), "k");
  // Taking one of the 1024 waiting keys is enough to make room again.
  console.ReadKey();
  EXPECT_TRUE(console.HasKeyRoom());
}

TEST(HostedConsoleKeysTest, TypedKeysAreTakenAfterTheInputHasEnded) {
  Pipe keys;
  Pipe screen;
  HostedConsole console(keys.readEnd(), screen.writeEnd(), false);
  keys.CloseWrite();
  EXPECT_FALSE(console.KeyWaiting());
  EXPECT_EQ(console.KeyboardDescriptor(), -1);
  console.TypeKeys("y");
  EXPECT_TRUE(console.KeyWaiting());
  EXPECT_EQ(console.ReadKey(), 'y');
  // With the typed key gone and the input ended, no key can come any more, so ReadKey throws where
  // it would otherwise wait.
  EXPECT_THROW(console.ReadKey(), ProgramEnd);
}

TEST(HostedConsoleOutputTest, TheDrawnWatchFollowsEveryFlush) {
  Pipe keys;
  Pipe screen;
  HostedConsole console(keys.readEnd(), screen.writeEnd(), false);
  std::vector<std::string> drawn;
  // Three calls are expected, from KeyWaiting, Flush and Finish; Write and PutCell alone cause
  // none. Finish reports even though nothing has changed since the flush, which gives the second
  // "0ne".
  console.SetDrawnWatch([&] { drawn.push_back(console.screen().RowText(1)); });
  console.Write("one");
  console.KeyWaiting();
  console.PutCell(1, 1, ScreenCell{'0', pcWhite, pcBlack});
  console.Flush();
  console.Finish();
  EXPECT_EQ(drawn, (std::vector<std::string>{"one", "0ne", "0ne"}));
  // A cell put is the model's only: plain text is what was written.
  EXPECT_EQ(screen.Available(), "one");
}

struct PlainCase {
  bool utf8;
  std::string shown;
};

TEST(HostedConsoleOutputTest, APipeGetsPlainTeletypeText) {
  // The ESC byte comes out as a visible character, U+2190 or '?', so the text after it cannot act
  // as a command. BEL is dropped and backspace is kept. Colours, clearing, cursor moves and cursor
  // shape add no bytes.
  const PlainCase cases[] = {
      {true, "Hello\r\n\u2190[2J \u00F8\u25A0\bend"},
      {false, "Hello\r\n?[2J \x9B\xFE\bend"},
  };
  for (const PlainCase& c : cases) {
    Pipe keys;
    Pipe screen;
    {
      HostedConsole console(keys.readEnd(), screen.writeEnd(), c.utf8);
      EXPECT_FALSE(console.drawsOnTerminal());
      console.SetTextColour(pcYellow);
      console.Write("Hello\r\n");
      console.Write("\x1b[2J \x9B\xFE\a\b");
      console.ClearWindow();
      console.MoveCursor(5, 5);
      console.SetCursorShape(0x20, 0);
      console.Write("end");
      // The model is kept all the same: UPSTAT reads the cursor back.
      EXPECT_EQ(console.CursorColumn(), 8);
      EXPECT_EQ(console.CursorRow(), 5);
    }
    EXPECT_EQ(screen.Available(), c.shown) << "utf8 " << c.utf8;
  }
}

TEST(HostedConsoleOutputTest, TextIsWrittenAtKeyWaits) {
  Pipe keys;
  Pipe screen;
  HostedConsole console(keys.readEnd(), screen.writeEnd(), false);
  console.Write("Q");
  // The answer is not used. The call is made because a prompt without a line end must be visible
  // before the program waits for its reply.
  console.KeyWaiting();
  EXPECT_EQ(screen.Available(), "Q");
}

TEST(HostedConsoleOutputTest, AClosedOutputIsIgnored) {
  Pipe keys;
  Pipe screen;
  screen.CloseRead();
  HostedConsole console(keys.readEnd(), screen.writeEnd(), false);
  // More than a pipe holds, so writes are really tried and fail.
  for (int i = 0; i < 2000; ++i) console.Write(std::string(79, 'x') + "\r\n");
  console.Flush();
  console.Finish();
  EXPECT_EQ(console.screen().RowText(1), std::string(79, 'x'));
}

// A null pointer is an unset variable. An empty string counts as unset too, as the row with two of
// them before a UTF-8 LANG shows, while a plain "C" is set and hides what follows it.
struct LocaleCase {
  const char* lcAll;
  const char* lcCtype;
  const char* lang;
  bool utf8;
};

TEST(LocaleTest, TheFirstSetVariableDecides) {
  const LocaleCase cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, "da_DK.utf8", nullptr, true},
      {"C", nullptr, "en_US.UTF-8", false},
      {"", "", "nb_NO.UTF-8", true},
      {nullptr, nullptr, "da_DK.ISO-8859-1", false},
      {"C.UTF-8", "C", "C", true},
  };
  for (const LocaleCase& c : cases) {
    EXPECT_EQ(LocaleNamesUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

// --- A real terminal: a pty, read back through libvterm. ---

// The child's part: draws a screen, reads four keys, shows them.
int DrawOnTheTerminal() {
  termios before{};
  tcgetattr(0, &before);
  {
    HostedConsole console(0, 1, true);
    console.SetTextColour(pcYellow);
    console.SetBackground(pcBlue);
    console.Write("\xDD Kestrowan \xB3 Bj\x9Brn \xDE");
    console.SetBackground(pcBlack);
    console.Write("\r\n");
    console.SetWindow(2, 25);
    console.SetTextColour(pcLightGreen);
    // The clear sequence stands inside the name to show that text cannot clear the screen. READY
    // comes last, so whoever sees it knows that the rest has been drawn.
    console.Write("\xFE Name: Evil\x1b[2J\r\nREADY ");
    std::string keys = " keys:";
    // Four reads cover three key presses, because the arrow yields two codes.
    for (int i = 0; i < 4; ++i) keys += " " + std::to_string(console.ReadKey());
    console.Write(keys + "\r\nDONE");
  }
  termios after{};
  tcgetattr(0, &after);
  // c_lflag holds echo, line mode and signal keys, and c_iflag the CR translation: the settings a
  // raw keyboard has to change.
  const bool restored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag;
  const std::string line = restored ? "RESTORED" : "STILL RAW";
  const ssize_t written = write(1, line.data(), line.size());
  return written > 0 ? 0 : 2;
}

TEST(HostedConsolePtyTest, DrawsOnATerminalAndReadsRawKeys) {
  testsupport::PtySession session;
  ASSERT_TRUE(session.Start(DrawOnTheTerminal));
  // Keys sent before the child has reached its reads could meet the terminal in cooked mode, where
  // Ctrl-C is a signal.
  ASSERT_TRUE(session.WaitFor("READY")) << session.output();
  // Ctrl-C must be a key (it would kill a cooked terminal's child), CR must
  // stay CR, and the arrow must become an extended key.
  EXPECT_TRUE(session.Send("\x03\r\x1b[D"));
  const testsupport::PtyExit exit = session.WaitExit();
  ASSERT_TRUE(exit.exited) << exit.Describe() << ": " << session.output();
  EXPECT_EQ(exit.exitCode, 0);

  // The name's ESC was drawn as a glyph: the only clear is the console's own.
  const std::string& output = session.output();
  EXPECT_NE(output.find("\u2190[2J"), std::string::npos);
  size_t clears = 0;
  // The drawn ESC is U+2190 in the output, with no 0x1B byte before its "[2J", so this search does
  // not count it.
  for (size_t at = output.find("\x1b[2J"); at != std::string::npos;
       at = output.find("\x1b[2J", at + 1)) {
    ++clears;
  }
  EXPECT_EQ(clears, 1u);

  const testsupport::VtermScreen& screen = session.screen();
  EXPECT_EQ(screen.RowText(1), "\u258C Kestrowan \u2502 Bj\u00F8rn \u2590") << screen.Text();
  EXPECT_EQ(screen.RowText(2), "\u25A0 Name: Evil\u2190[2J");
  // Ctrl-C is 3, CR is 13, and Left is 0 followed by 75.
  EXPECT_EQ(screen.RowText(3), "READY  keys: 3 13 0 75");
  EXPECT_EQ(screen.RowText(4), "DONE");
  EXPECT_EQ(screen.RowText(5), "RESTORED");
  struct ShownColours {
    int row;
    int column;
    int colour;
    int background;
  };
  // Column 3 of row 2 is the N of "Name", after the block and a space. The second and third rows
  // also show that the blue background ended with the first line.
  const ShownColours cells[] = {
      {1, 1, pcYellow, pcBlue},
      {2, 3, pcLightGreen, pcBlack},
      {3, 1, pcLightGreen, pcBlack},
  };
  for (const ShownColours& c : cells) {
    const testsupport::TermCell cell = screen.Cell(c.row, c.column);
    EXPECT_EQ(cell.foreground.pc, c.colour) << "row " << c.row << ", column " << c.column;
    EXPECT_EQ(cell.background.pc, c.background) << "row " << c.row << ", column " << c.column;
  }
}

}  // namespace
}  // namespace kw::platform::hosted
