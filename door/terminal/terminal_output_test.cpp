/*
 * Drives the terminal's text, colour and clear-screen output and compares what reached the serial
 * line with what reached the local console. Each fixture test gets a fresh simulated machine.
 * GoRemote opens the port and sets the run flags, and Sent() then gives the bytes on the line,
 * while written() and screen() give the local byte log and the resulting picture. Carrier loss
 * surfaces as a DoorExit, which ExitCodeOf turns into a number, with -1 meaning that the call
 * returned. Tests that look at a single step empty the logs after their set-up output.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/terminal/terminal.h"
#include "door/terminal/terminal_test_fixture.h"

namespace kw::terminal_test {
namespace {

using TerminalOutputTest = TerminalTest;

std::string CrLfs(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\r\n";
  return text;
}

// Every output operation once.
void WriteEverything(Terminal& terminal) {
  terminal.WriteText("text");
  terminal.WriteLine("line");
  terminal.SetColour(6);
  terminal.ClearScreen();
  terminal.WriteColouredLine(11, 14, 11, "a", "b", "c");
}

TEST_F(TerminalOutputTest, LocalRunSendsNoByteToThePortWithOrWithoutAnsi) {
  for (bool ansi : {true, false}) {
    // The terminal reads these flags at each call, so changing them after the fixture has built it
    // takes effect at once.
    run.localMode = true;
    run.ansiMode = ansi;
    // Without this the second round would find the "text" left by the first and pass even if
    // nothing was written.
    machine.console.ClearWritten();
    WriteEverything(terminal);
    EXPECT_EQ(Sent(), "") << "ansi " << ansi;
    EXPECT_NE(machine.console.written().find("text"), std::string::npos);
  }
  // Stricter than an empty Sent(): it also rules out writes to the port's control registers. It
  // holds because GoRemote, which opens the port, is not called here.
  EXPECT_TRUE(pc.writes.empty()) << "the port is never touched";
}

TEST_F(TerminalOutputTest, WriteTextGoesToBothScreens) {
  GoRemote();
  terminal.WriteText("Hej ");
  terminal.WriteText("d\x9B");
  EXPECT_EQ(Sent(), "Hej d\x9B");
  EXPECT_EQ(machine.console.written(), "Hej d\x9B");
  EXPECT_EQ(machine.console.screen().RowText(1), "Hej d\x9B");
}

// Every control byte becomes the stand-in, one for one; every other byte,
// the national letters and box glyphs of 0x80 up among them, stays.
TEST(VisibleTextTest, ControlBytesBecomeTheStandInOneForOne) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  controls.push_back('\x7F');
  EXPECT_EQ(VisibleText(controls), std::string(controls.size(), kControlStandIn));
  std::string others;
  for (int c = 0x20; c < 0x100; ++c) {
    if (c != 0x7F) others.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(VisibleText(others), others);
  EXPECT_EQ(VisibleText("Kari\x1B]0;pwned\x07 N\x9Brdmann\r\n"),
            "Kari\xA8]0;pwned\xA8 N\x9Brdmann\xA8\xA8");
  EXPECT_EQ(VisibleText(""), "");
  EXPECT_EQ(kControlStandIn, '\xA8');
}

// A name so shown reaches both screens with nothing live in it, and takes
// as many columns as it has bytes; the door's own sequences around it are
// sent as ever.
TEST_F(TerminalOutputTest, AVisibleTextReachesBothScreensWithoutAControlByte) {
  GoRemote();
  const std::string name = "Evil\x1B[2J\x07\x08\x08Name";
  terminal.WriteColouredLine(11, 14, 11, "Viewing: ", VisibleText(name), "");
  const std::string shown = "Evil\xA8[2J\xA8\xA8\xA8Name";
  // The empty third part still sends its colour, because WriteColouredLine sets each colour
  // without looking at the text. The escape of the name has become 0xA8, so its "[2J" arrives as
  // plain characters.
  EXPECT_EQ(Sent(), "\x1B[1;36mViewing: \x1B[1;33m" + shown + "\x1B[1;36m\r\n");
  EXPECT_EQ(machine.console.screen().RowText(1), "Viewing: " + shown);
  EXPECT_EQ(machine.console.screen().bellCount(), 0);
}

TEST_F(TerminalOutputTest, WriteLineEndsWithCrLf) {
  GoRemote();
  terminal.WriteLine("one");
  terminal.WriteLine("");
  EXPECT_EQ(Sent(), "one\r\n\r\n");
  // Two line ends from row 1 leave the cursor on row 3.
  EXPECT_EQ(machine.console.screen().cursorRow(), 3);
  EXPECT_EQ(machine.console.screen().cursorColumn(), 1);
}

struct ColourCase {
  uint8_t colour;
  const char* ansi;
};

class SetColourTest : public TerminalTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(SetColourTest, SendsTheAnsiTextAndSetsTheLocalColour) {
  GoRemote();
  terminal.SetColour(GetParam().colour);
  EXPECT_EQ(Sent(), Sgr(GetParam().ansi));
  EXPECT_EQ(machine.console.screen().textColour(), GetParam().colour);
  // The local colour is set by a console call, not by writing the sequence, so the byte log stays
  // empty.
  EXPECT_EQ(machine.console.written(), "") << "no bytes on the local screen";
}

INSTANTIATE_TEST_SUITE_P(
    Colours, SetColourTest,
    ::testing::Values(ColourCase{1, "0;34"}, ColourCase{2, "0;32"}, ColourCase{3, "0;36"},
                      ColourCase{4, "0;31"}, ColourCase{5, "0;35"}, ColourCase{6, "0;33"},
                      ColourCase{7, "0;37"}, ColourCase{8, "1;30"}, ColourCase{9, "1;34"},
                      ColourCase{10, "1;32"}, ColourCase{11, "1;36"}, ColourCase{12, "1;31"},
                      ColourCase{13, "1;35"}, ColourCase{14, "1;33"}, ColourCase{15, "1;37"}));

TEST_F(TerminalOutputTest, SetColour6IsEscBracket033M) {
  GoRemote();
  terminal.SetColour(6);
  EXPECT_EQ(Sent(), "\x1B[0;33m");
}

TEST_F(TerminalOutputTest, SetColourWithoutAnsiChangesNothing) {
  GoRemote(false);
  const uint8_t before = machine.console.screen().textColour();
  terminal.SetColour(12);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(machine.console.screen().textColour(), before);
}

TEST_F(TerminalOutputTest, ColoursOutsideOneToFifteenChangeNothing) {
  GoRemote();
  // Starts from a valid colour so that a wrong change would be visible. 0 and 16 are the nearest
  // values outside the range.
  terminal.SetColour(14);
  machine.line.ClearSent();
  for (uint8_t colour : {uint8_t{0}, uint8_t{16}, uint8_t{255}}) {
    terminal.SetColour(colour);
    EXPECT_EQ(Sent(), "") << int{colour};
    EXPECT_EQ(machine.console.screen().textColour(), 14);
  }
}

TEST_F(TerminalOutputTest, ClearScreenWithAnsiSendsEsc2JThenHomeAndClearsTheWindow) {
  GoRemote();
  terminal.WriteLine("old text");
  machine.line.ClearSent();
  machine.console.ClearWritten();
  terminal.ClearScreen();
  EXPECT_EQ(Sent(), "\x1B[2J\x1B[H");
  // The local window is cleared by a console call, so neither the escape sequence nor blank lines
  // enter the log.
  EXPECT_EQ(machine.console.written(), "");
  EXPECT_EQ(machine.console.screen().RowText(1), "");
  EXPECT_EQ(machine.console.screen().cursorRow(), 1);
}

TEST_F(TerminalOutputTest, ClearScreenWithoutAnsiIs25CrLfOnBothScreens) {
  GoRemote(false);
  terminal.ClearScreen();
  EXPECT_EQ(Sent(), CrLfs(25));
  EXPECT_EQ(machine.console.written(), CrLfs(25));
}

TEST_F(TerminalOutputTest, ClearScreenInALocalRunClearsOnlyTheLocalWindow) {
  // GoRemote is not called, so the run keeps its default flags and the port stays unopened.
  terminal.WriteText("old");
  terminal.ClearScreen();
  EXPECT_EQ(machine.console.screen().RowText(1), "");
  EXPECT_EQ(Sent(), "");
}

TEST_F(TerminalOutputTest, WriteColouredLineSendsThreeColouredParts) {
  GoRemote();
  terminal.WriteColouredLine(11, 14, 12, "Points: ", "42", "!");
  EXPECT_EQ(Sent(), Sgr("1;36") + "Points: " + Sgr("1;33") + "42" + Sgr("1;31") + "!\r\n");
  // "Points: " fills columns 1 to 8, so column 9 of row 1 holds the "4" of the second part.
  EXPECT_EQ(machine.console.screen().Cell(9, 1).colour, 14);
}

TEST_F(TerminalOutputTest, WriteColouredLineCutsEachPartTo80) {
  // Without ANSI no colour sequences mix with the text. The limit applies to each part, not to the
  // line: 100, 81 and 80 characters all give 80, so 240 are sent before the line end.
  GoRemote(false);
  const std::string a(100, 'a');
  const std::string b(81, 'b');
  const std::string c(80, 'c');
  terminal.WriteColouredLine(7, 7, 7, a, b, c);
  EXPECT_EQ(Sent(), std::string(80, 'a') + std::string(80, 'b') + c + "\r\n");
}

TEST_F(TerminalOutputTest, CarrierDroppingMidTextStopsTheRestAndEndsSilently) {
  GoRemote();
  machine.line.DropCarrierAfterSent(10);
  const std::string text(200, 'x');
  EXPECT_EQ(ExitCodeOf([&] { terminal.WriteText(text); }), 12);
  EXPECT_EQ(Sent(), std::string(10, 'x'));
  // WriteText writes to the console before it sends, so all 200 characters show locally although
  // the line took 10.
  EXPECT_EQ(machine.console.written(), text) << "the local screen shows it all first";
}

TEST_F(TerminalOutputTest, EveryWriteTestsTheCarrier) {
  GoRemote();
  machine.line.SetCarrier(false);
  // Even an empty text ends the run, since the carrier is tested after sending whatever the
  // length.
  EXPECT_EQ(ExitCodeOf([&] { terminal.WriteText(""); }), 12);
  EXPECT_EQ(ExitCodeOf([&] { terminal.WriteLine("x"); }), 12);
  EXPECT_EQ(ExitCodeOf([&] { terminal.WriteColouredLine(1, 2, 3, "", "", ""); }), 12);
  // With ANSI on, ClearScreen and SetColour send directly instead of through WriteText, so they
  // return and leave the loss to the next write.
  EXPECT_EQ(ExitCodeOf([&] { terminal.ClearScreen(); }), -1) << "the sequence has no test";
  EXPECT_EQ(ExitCodeOf([&] { terminal.SetColour(3); }), -1) << "the sequence has no test";
}

TEST_F(TerminalOutputTest, ClearScreenWithoutAnsiEndsAtTheFirstLineWhenTheCarrierIsGone) {
  GoRemote(false);
  // Four bytes are two line ends. The first WriteLine still finds the carrier, the second sends
  // bytes 3 and 4 and then finds it gone, so the other 23 lines are not attempted.
  machine.line.DropCarrierAfterSent(4);
  EXPECT_EQ(ExitCodeOf([&] { terminal.ClearScreen(); }), 12);
  EXPECT_EQ(Sent(), CrLfs(2));
}

}  // namespace
}  // namespace kw::terminal_test
