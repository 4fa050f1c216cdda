/*
 * Checks the probe by feeding it byte strings as a terminal would send them, with no terminal or
 * descriptor involved. Hear covers the cases that need only the end result: the keys, the verdict
 * and whether both answers came. Tests that look at the probe between bytes, or call ReleaseHeld
 * or Wipe, drive their own TerminalProbe. Expected keys show both that answers are taken out and
 * that bytes which fail to form one come back unchanged.
 */
#include "platform/hosted/terminal_probe.h"

#include <gtest/gtest.h>

#include <string>

namespace kw::platform::hosted {
namespace {

struct Heard {
  std::string keys;
  CallerCharset verdict;
  bool answered;
};

// Uses a fresh probe for each call and never calls ReleaseHeld, so a sequence still unfinished at
// the end of the input is missing from keys.
Heard Hear(std::string_view received) {
  TerminalProbe probe;
  Heard heard;
  for (char c : received) probe.Feed(static_cast<uint8_t>(c), heard.keys);
  heard.verdict = probe.Verdict();
  heard.answered = probe.answered();
  return heard;
}

TEST(TerminalProbeTest, AsksForThePositionAroundOneTwoByteCharacter) {
  EXPECT_EQ(TerminalProbe::Question(), "\x1B[6n\xC3\xB8\x1B[6n");
}

TEST(TerminalProbeTest, OneColumnIsUtf8AndAnythingElseCp865) {
  struct VerdictCase {
    const char* name;
    std::string answers;
    CallerCharset verdict;
  };
  // Only the same row with the column exactly one higher gives ccUtf8: 12;40 then 12;41 does,
  // while 1;80 then 2;1 fails on the row.
  const VerdictCase cases[] = {
      {"one column", "\x1B[1;1R\x1B[1;2R", ccUtf8},
      {"one column further in", "\x1B[12;40R\x1B[12;41R", ccUtf8},
      {"two columns", "\x1B[1;1R\x1B[1;3R", ccCp865},
      {"no move", "\x1B[3;80R\x1B[3;80R", ccCp865},
      {"another row", "\x1B[1;80R\x1B[2;1R", ccCp865},
      {"only the first answer", "\x1B[1;1R", ccCp865},
      {"no answer", "", ccCp865},
  };
  for (const VerdictCase& c : cases) {
    const Heard heard = Hear(c.answers);
    EXPECT_EQ(heard.verdict, c.verdict) << c.name;
    EXPECT_EQ(heard.keys, "") << c.name << ": answers are no keys";
  }
}

TEST(TerminalProbeTest, KeysAroundTheAnswersAreKeptInOrderHoweverTheBytesAreSplit) {
  // ESC [ A, an arrow key, shares its first two bytes with an answer. It is held until the A,
  // which is neither a digit nor a semicolon, and then comes back whole between the two answers.
  const std::string received = "a\x1B[5;10Rb\x1B[A\x1B[5;11Rc";
  // The last split equals the size, so the second part is empty and the whole input comes in the
  // first.
  for (size_t split = 0; split <= received.size(); ++split) {
    TerminalProbe probe;
    std::string keys;
    for (char c : received.substr(0, split)) probe.Feed(static_cast<uint8_t>(c), keys);
    for (char c : received.substr(split)) probe.Feed(static_cast<uint8_t>(c), keys);
    EXPECT_EQ(keys, "ab\x1B[Ac") << "split at " << split;
    EXPECT_TRUE(probe.answered());
    EXPECT_EQ(probe.Verdict(), ccUtf8);
    EXPECT_EQ(probe.Wipe(), "\x1B[5;10H\x1B[K");
  }
}

TEST(TerminalProbeTest, WhatOnlyBeginsLikeAnAnswerIsKeys) {
  struct KeyCase {
    std::string received;
    std::string keys;
  };
  // In the last case the row is already 9999 when the fifth 9 arrives, so the held bytes and that
  // 9 become keys.
  const KeyCase cases[] = {
      {"\x1B", ""},  // held: the rest may come
      {"\x1Bx", "\x1Bx"},
      {"\x1B\x1B[1;1R", "\x1B"},  // the second ESC begins the answer
      {"\x1B[;5R", "\x1B[;5R"},
      {"\x1B[12;R", "\x1B[12;R"},
      {"\x1B[12R", "\x1B[12R"},
      {"\x1B[1;2;3R", "\x1B[1;2;"},  // "3R" would follow as keys too
      {"\x1B[99999;1R", "\x1B[99999"},
  };
  for (const KeyCase& c : cases) {
    const Heard heard = Hear(c.received);
    // Only the beginning is compared, since bytes after the break are passed on as keys too. The
    // message leaves out the leading ESC.
    EXPECT_EQ(heard.keys.substr(0, c.keys.size()), c.keys) << c.received.substr(1);
  }
  TerminalProbe probe;
  std::string keys;
  for (char c : std::string("\x1B[4")) probe.Feed(static_cast<uint8_t>(c), keys);
  EXPECT_TRUE(probe.holding());
  EXPECT_EQ(keys, "");
  probe.ReleaseHeld(keys);
  EXPECT_EQ(keys, "\x1B[4");
  EXPECT_FALSE(probe.holding());
}

TEST(TerminalProbeTest, OnceAnsweredEscapeSequencesAreKeys) {
  // The second answer ends the debt, so the third report passes straight through as keys and
  // cannot change the verdict.
  const Heard heard = Hear("\x1B[1;1R\x1B[1;3R\x1B[2;2R");
  EXPECT_EQ(heard.keys, "\x1B[2;2R");
  EXPECT_EQ(heard.verdict, ccCp865);
}

TEST(TerminalProbeTest, TheWipeGoesBackToWhereTheQuestionBegan) {
  TerminalProbe unanswered;
  EXPECT_EQ(unanswered.Wipe(), "\b\b\x1B[K") << "an 8-bit terminal drew two";
  TerminalProbe probe;
  std::string keys;
  for (char c : std::string("\x1B[7;3R")) probe.Feed(static_cast<uint8_t>(c), keys);
  EXPECT_FALSE(probe.answered());
  EXPECT_TRUE(probe.owesAnswers());
  EXPECT_EQ(probe.Wipe(), "\x1B[7;3H\x1B[K");
}

}  // namespace
}  // namespace kw::platform::hosted
