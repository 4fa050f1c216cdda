/*
 * Checks what each output operation sends to the caller and what it does to the local screen, in
 * local and remote runs, with and without ANSI. Most tests choose the kind of run, write through
 * the terminal and compare the bytes sent with the simulated console. The last ones drop the
 * carrier, and show which operations end the run with code 12 and how much the caller had received
 * by then.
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
    run.localMode = true;
    run.ansiMode = ansi;
    // Without this the second round could find the "text" written by the first.
    machine.console.ClearWritten();
    WriteEverything(terminal);
    EXPECT_EQ(Sent(), "") << "ansi " << ansi;
    EXPECT_NE(machine.console.written().find("text"), std::string::npos);
  }
  // Looks at the writes to the port itself, for both rounds together, so even one that sent no
  // byte to the caller would show.
  EXPECT_TRUE(pc.writes.empty()) << "the port is never touched";
}

TEST_F(TerminalOutputTest, WriteTextGoesToBothScreens) {
  GoRemote();
  terminal.WriteText("Hej ");
  terminal.WriteText("d\x9B");
  EXPECT_EQ(Sent(), "Hej d\x9B");
  EXPECT_EQ(machine.console.written(), "Hej d\x9B");
  // The two writes join on one row, since WriteText adds no line end, and the code above 127
  // reaches both screens unchanged.
  EXPECT_EQ(machine.console.screen().RowText(1), "Hej d\x9B");
}

TEST_F(TerminalOutputTest, WriteLineEndsWithCrLf) {
  GoRemote();
  terminal.WriteLine("one");
  terminal.WriteLine("");
  EXPECT_EQ(Sent(), "one\r\n\r\n");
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
  EXPECT_EQ(machine.console.written(), "") << "no bytes on the local screen";
}

// The PC numbers blue 1 and red 4 where ANSI has them the other way round, so colour 1 gives 34
// and colour 4 gives 31. Colours 8 to 15 repeat the order of 30 to 37 with "1;" for the bright
// form.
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
  // Spelled out byte by byte, so it holds independently of Sgr, against which the other colour
  // tests compare.
  EXPECT_EQ(Sent(), "\x1B[0;33m");
}

TEST_F(TerminalOutputTest, SetColourWithoutAnsiChangesNothing) {
  GoRemote(false);
  const uint8_t before = machine.console.screen().textColour();
  terminal.SetColour(12);
  EXPECT_EQ(Sent(), "");
  // SetColour returns before it reaches the console, so a run without ANSI keeps its local colour
  // as well.
  EXPECT_EQ(machine.console.screen().textColour(), before);
}

TEST_F(TerminalOutputTest, ColoursOutsideOneToFifteenChangeNothing) {
  GoRemote();
  // Gives the screen a known colour to keep. Its own sequence is then cleared, so that the checks
  // in the loop see only what the bad values send.
  terminal.SetColour(14);
  machine.line.ClearSent();
  // 0 and 16 lie just outside the range. The table has an empty entry for 0, which would go out as
  // a sequence without a number, and none for 16.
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
  EXPECT_EQ(machine.console.written(), "");
  EXPECT_EQ(machine.console.screen().RowText(1), "");
  EXPECT_EQ(machine.console.screen().cursorRow(), 1);
}

TEST_F(TerminalOutputTest, ClearScreenWithoutAnsiIs25CrLfOnBothScreens) {
  GoRemote(false);
  terminal.ClearScreen();
  // Without ANSI the clearing is 25 ordinary empty lines through WriteLine, which is why both
  // screens get the same bytes.
  EXPECT_EQ(Sent(), CrLfs(25));
  EXPECT_EQ(machine.console.written(), CrLfs(25));
}

TEST_F(TerminalOutputTest, ClearScreenInALocalRunClearsOnlyTheLocalWindow) {
  terminal.WriteText("old");
  terminal.ClearScreen();
  EXPECT_EQ(machine.console.screen().RowText(1), "");
  EXPECT_EQ(Sent(), "");
}

TEST_F(TerminalOutputTest, WriteColouredLineSendsThreeColouredParts) {
  GoRemote();
  terminal.WriteColouredLine(11, 14, 12, "Points: ", "42", "!");
  EXPECT_EQ(Sent(), Sgr("1;36") + "Points: " + Sgr("1;33") + "42" + Sgr("1;31") + "!\r\n");
  // "Points: " fills columns 1 to 8, so column 9 holds the first character of the second part, in
  // the second colour.
  EXPECT_EQ(machine.console.screen().Cell(9, 1).colour, 14);
}

TEST_F(TerminalOutputTest, WriteColouredLineCutsEachPartTo80) {
  // With ANSI off no colour sequences mix with the text. The parts are 100, 81 and 80 long: each
  // is cut by itself, so up to 240 characters can go out on one line.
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
  // WriteText writes to the console, then hands the text to the serial driver and tests the
  // carrier last, so the caller gets the 10 characters sent before the drop.
  EXPECT_EQ(Sent(), std::string(10, 'x'));
  EXPECT_EQ(machine.console.written(), text) << "the local screen shows it all first";
}

TEST_F(TerminalOutputTest, EveryWriteTestsTheCarrier) {
  GoRemote();
  machine.line.SetCarrier(false);
  // An empty text sends nothing but still reaches the carrier test, so it can end the run too.
  EXPECT_EQ(ExitCodeOf([&] { terminal.WriteText(""); }), 12);
  EXPECT_EQ(ExitCodeOf([&] { terminal.WriteLine("x"); }), 12);
  EXPECT_EQ(ExitCodeOf([&] { terminal.WriteColouredLine(1, 2, 3, "", "", ""); }), 12);
  // Here -1 stands for a run that did not end. The loss goes unnoticed until the next WriteText.
  EXPECT_EQ(ExitCodeOf([&] { terminal.ClearScreen(); }), -1) << "the sequence has no test";
  EXPECT_EQ(ExitCodeOf([&] { terminal.SetColour(3); }), -1) << "the sequence has no test";
}

TEST_F(TerminalOutputTest, ClearScreenWithoutAnsiEndsAtTheFirstLineWhenTheCarrierIsGone) {
  GoRemote(false);
  // Each empty line is 2 bytes, so the carrier drops with the second one; the test after that line
  // ends the run and the other 23 are not sent.
  machine.line.DropCarrierAfterSent(4);
  EXPECT_EQ(ExitCodeOf([&] { terminal.ClearScreen(); }), 12);
  EXPECT_EQ(Sent(), CrLfs(2));
}

}  // namespace
}  // namespace kw::terminal_test
