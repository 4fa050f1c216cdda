/*
 * Checks the matching of the argument, the version line's form and the cases where nothing is
 * answered, so no test here prints.
 */
#include "common/program_help.h"

#include <gtest/gtest.h>

#include "common/version.h"

namespace kw {
namespace {

TEST(ProgramHelpTest, OnlyTheExactWordsAsk) {
  EXPECT_EQ(AskedOfProgram("--help"), HelpAsked::haHelp);
  EXPECT_EQ(AskedOfProgram("-h"), HelpAsked::haHelp);
  EXPECT_EQ(AskedOfProgram("--version"), HelpAsked::haVersion);
  // Near misses in case, dashes and length: a prefix or case-blind match would fail here.
  for (const char* other : {"", "CFG", "--HELP", "-help", "--versions", "-v", "h"}) {
    EXPECT_EQ(AskedOfProgram(other), HelpAsked::haNone) << other;
  }
}

TEST(ProgramHelpTest, TheVersionLineNamesTheProgram) {
  EXPECT_EQ(VersionLine("upstat"), "upstat " + std::string(kVersion) + "\n");
}

TEST(ProgramHelpTest, LaterArgumentsAreNotLookedAt) {
  char program[] = "kestrowa";
  char mode[] = "R";
  char help[] = "--help";
  char* argv[] = {program, mode, help, nullptr};
  // "--help" is at index 2, past the one examined; with a count of 1, argv[1] isn't examined
  // either.
  EXPECT_FALSE(AnswerHelpOrVersion(3, argv, "kestrowa", "help\n"));
  EXPECT_FALSE(AnswerHelpOrVersion(1, argv, "kestrowa", "help\n"));
}

}  // namespace
}  // namespace kw
