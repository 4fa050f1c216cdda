/*
 * Runs short bash scripts and standard tools as child processes and compares the returned
 * ProgramResult with what each script must produce. Script and LineScript build the run, a test
 * changes the fields it is about, and RunToEnd carries it out and turns a timeout into a failure.
 * The scripts that converse do so through responders, which decide from the text received so far
 * when to send or hang up. The last tests look up programs by way of an environment variable that
 * ScopedVariable restores afterwards.
 */
#include "testsupport/program_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/run_to_end.h"
#include "testsupport/temp_dir.h"

namespace kw::testsupport {
namespace {

// bash rather than sh: dash cannot redirect descriptors above 9, and the
// line's descriptor may be one.
constexpr const char* kBash = "/bin/bash";
// The line's descriptor number, for scripts.
constexpr const char* kLineFd = "fd=${KESTROWA_LINE#fd:}; fd=${fd%%:*}; ";

// The whole script is one argument after -c, so only bash itself interprets its quotes and
// variables.
ProgramRun Script(const std::string& script) {
  ProgramRun run;
  run.program = kBash;
  run.arguments = {"-c", script};
  return run;
}

// The prefix strips "fd:" and then everything from the next colon, so both "fd:11" and
// "fd:11:telnet" leave fd=11 for the script's redirections.
ProgramRun LineScript(const std::string& script) {
  ProgramRun run = Script(kLineFd + script);
  run.callerLine = true;
  return run;
}

TEST(ProgramRunKeyboard, KeysReachStandardInput) {
  ProgramRun run;
  run.program = "cat";  // found in PATH
  // With no responder and keysStayOpen false, standard input closes after these bytes, and that
  // end of input is what lets cat exit.
  run.keys = "hello\nworld";
  const ProgramResult result = RunToEnd(run);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "hello\nworld");
  EXPECT_EQ(result.callerReceived, "");
}

TEST(ProgramRunKeyboard, OutputAndErrorAreCapturedTogether) {
  // The exact order can be expected because both streams are captured together and each echo has
  // written its text before the next one starts.
  const ProgramResult result = RunToEnd(Script("echo out; echo err >&2; echo more"));
  EXPECT_EQ(result.output, "out\nerr\nmore\n");
}

TEST(ProgramRunKeyboard, AResponderAnswersPrompts) {
  ProgramRun run = Script("printf 'Path? '; read p; echo \"got $p\"; read q; echo \"then $q\"");
  // Decides on received() rather than on the chunk, because a prompt may arrive split over several
  // chunks.
  run.onOutput = [](ProgramPeer& keyboard, std::string_view) {
    const std::string& seen = keyboard.received();
    // Equality with the whole text makes this answer go out once: as soon as more output has
    // arrived, the comparison no longer holds.
    if (seen == "Path? ") keyboard.Send("BBS\n");
    if (seen.ends_with("got BBS\n")) keyboard.HangUp();
  };
  const ProgramResult result = RunToEnd(run);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "Path? got BBS\nthen \n");  // the second read met end of input
}

TEST(ProgramRunKeyboard, KeysAProgramNeverReadsDoNotBreakTheRun) {
  ProgramRun run = Script("exit 0");
  // The shell exits without reading, so most of this 1,048,576-byte string can never be delivered;
  // the run must still report the program's own exit code.
  run.keys = std::string(1 << 20, 'k');  // more than a pipe holds
  const ProgramResult result = RunToEnd(run);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
}

TEST(ProgramRunSetting, WorkingDirectoryAndEnvironment) {
  TempDir dir;
  // pwd -P prints the directory with symbolic links resolved, which is why the expected text is
  // built with canonical().
  ProgramRun run = Script("pwd -P; echo \"$KW_SAMPLE/$HOME_OVERRIDDEN\"");
  run.workingDirectory = dir.path().string();
  // HOME_OVERRIDDEN is given twice and the later entry must win, hence "42/b".
  run.environment = {{"KW_SAMPLE", "42"}, {"HOME_OVERRIDDEN", "a"}, {"HOME_OVERRIDDEN", "b"}};
  const ProgramResult result = RunToEnd(run);
  EXPECT_EQ(result.output, std::filesystem::canonical(dir.path()).string() + "\n42/b\n");
}

TEST(ProgramRunSetting, EndsAreReported) {
  struct Case {
    const char* script;
    bool exited;
    int exitCode;
    int signal;
  };
  // A run ended by a signal leaves exitCode at its initial -1, and a run that exits leaves signal
  // at 0.
  const Case cases[] = {
      {"exit 0", true, 0, 0},
      {"exit 3", true, 3, 0},
      {"exit 255", true, 255, 0},
      {"kill -TERM $$", false, -1, SIGTERM},
      {"kill -KILL $$", false, -1, SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ProgramResult result = RunToEnd(Script(c.script));
    EXPECT_EQ(result.exited, c.exited);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_FALSE(result.timedOut);
  }
}

TEST(ProgramRunSetting, AKillAtAMomentEndsOnlyARunStillGoing) {
  // exec turns the shell into the sleep, so the process that was started is still the one running
  // when the kill comes after 100 ms.
  ProgramRun waiting = Script("echo started; exec sleep 10");
  waiting.killAfter = std::chrono::milliseconds(100);
  const ProgramResult killed = RunToEnd(waiting);
  EXPECT_TRUE(killed.killed);
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_FALSE(killed.timedOut);
  EXPECT_EQ(killed.output, "started\n");

  ProgramRun quick = Script("exit 4");
  // The kill is due long after this script has exited, so it must neither be reported nor replace
  // the exit code.
  quick.killAfter = std::chrono::seconds(10);
  const ProgramResult ended = RunToEnd(quick);
  EXPECT_FALSE(ended.killed);
  EXPECT_TRUE(ended.exited);
  EXPECT_EQ(ended.exitCode, 4);
}

TEST(ProgramRunSetting, AProgramThatCannotStartEndsWith127) {
  TempDir dir;
  ProgramRun missing;
  missing.program = dir / "no-such-program";
  const ProgramResult notThere = RunToEnd(missing);
  EXPECT_EQ(notThere.exitCode, 127);
  // A shell also uses 127 for a command it cannot find, so the message is checked as well as the
  // code.
  EXPECT_NE(notThere.output.find("cannot start"), std::string::npos);

  ProgramRun nowhere = Script("exit 0");
  nowhere.workingDirectory = dir / "absent";
  const ProgramResult noDirectory = RunToEnd(nowhere);
  EXPECT_EQ(noDirectory.exitCode, 127);
  EXPECT_NE(noDirectory.output.find("cannot enter"), std::string::npos);
}

TEST(ProgramRunLine, TheLineIsNamedInTheEnvironment) {
  ProgramRun run = Script("echo \"$KESTROWA_LINE\"");
  run.callerLine = true;
  run.lineSuffix = ":telnet";
  const std::string shown = RunToEnd(run).output;
  ASSERT_TRUE(shown.starts_with("fd:")) << shown;
  ASSERT_TRUE(shown.ends_with(":telnet\n")) << shown;
  // stoi stops at the second colon: "fd:7:telnet" is cut to "7:telnet" and gives 7.
  EXPECT_GT(std::stoi(shown.substr(3)), 2);  // never one of the standard streams

  // The form without a colon before the dash substitutes "unset" only for a missing variable; one
  // set to nothing would print "[]".
  EXPECT_EQ(RunToEnd(Script("echo \"[${KESTROWA_LINE-unset}]\"")).output, "[unset]\n");
}

TEST(ProgramRunLine, BytesGoBothWays) {
  // head takes 5 bytes and leaves " and more" unread on the line; what the program wrote must
  // reach the caller all the same.
  ProgramRun run = LineScript("head -c 5 <&$fd >&$fd; printf 'Welcome' >&$fd");
  run.callerSends = "hello and more";
  const ProgramResult result = RunToEnd(run);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.callerReceived, "helloWelcome");
}

TEST(ProgramRunLine, TheCallerAnswersPrompts) {
  ProgramRun run = LineScript(
      "printf 'Name? ' >&$fd; read -r name <&$fd; printf 'Hi %s\\r\\n' \"$name\" >&$fd; "
      "printf 'More? ' >&$fd; read -r more <&$fd; echo \"$name/$more\"");
  run.onCallerReceives = [](ProgramPeer& caller, std::string_view) {
    if (caller.received().ends_with("Name? ")) caller.Send("Ola\n");
    if (caller.received().ends_with("More? ")) caller.Send("Y\n");
  };
  const ProgramResult result = RunToEnd(run);
  EXPECT_EQ(result.callerReceived, "Name? Hi Ola\r\nMore? ");
  EXPECT_EQ(result.output, "Ola/Y\n");
}

TEST(ProgramRunLine, AHangUpEndsTheProgramsInput) {
  ProgramRun run = LineScript("cat <&$fd >&$fd; echo 'caller gone'");
  run.callerSends = "abc";
  // cat ends only at end of input, so the caller waits for its echo and then hangs up; the final
  // echo shows that the program lived on.
  run.onCallerReceives = [](ProgramPeer& caller, std::string_view) {
    if (caller.received() == "abc") caller.HangUp();
  };
  const ProgramResult result = RunToEnd(run);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.callerReceived, "abc");
  EXPECT_EQ(result.output, "caller gone\n");
}

TEST(ProgramRunLine, HangingUpAfterSendingUpFront) {
  ProgramRun run = LineScript("cat <&$fd");
  run.callerSends = "ATZ\r";
  run.callerHangsUpAfterSending = true;
  const ProgramResult result = RunToEnd(run);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "ATZ\r");
}

TEST(ProgramRunLine, EverythingSentBeforeTheEndIsReceived) {
  // Far more than one chunk, so the line has to be drained to its end after the program has
  // finished.
  ProgramRun run = LineScript("head -c 300000 /dev/zero >&$fd");
  const ProgramResult result = RunToEnd(run);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.callerReceived, std::string(300000, '\0'));
}

TEST(ProgramRunLimit, AHangingProgramIsKilledAtTheTimeLimit) {
  ProgramRun run;
  run.program = "cat";
  run.keys = "x";
  run.keysStayOpen = true;  // cat waits for more for ever
  run.timeLimit = std::chrono::milliseconds(200);
  // Calls RunProgram directly because RunToEnd would report the expected timeout as a test
  // failure.
  const ProgramResult result = RunProgram(run);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.exited);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.output, "x");
  EXPECT_NE(result.Describe().find("time limit"), std::string::npos);
}

TEST(ProgramRunLimit, WhatTheProgramLeftRunningEndsWithIt) {
  // The background sleep holds the output open; the run ends with the shell.
  ProgramRun run = Script("sleep 60 & echo started");
  // Well below the 60 seconds of the sleep: a runner that waited for the output to close would
  // reach this limit and fail the test.
  run.timeLimit = std::chrono::milliseconds(10000);
  const ProgramResult result = RunToEnd(run);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "started\n");
}

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  // Copies the old value before setenv, which may invalidate the pointer getenv returned. The name
  // is kept as a pointer only, so it must outlive the object, as a literal does.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty when the variable was not set at all, which the destructor restores with unsetenv; a
  // variable set to "" is kept apart from that.
  std::optional<std::string> old_;
};

TEST(BuiltProgram, FindsOnlyExecutablesInTheBuildDirectory) {
  TempDir dir;
  dir.WriteFile("plain.txt", "not a program");
  // The copy keeps the permission bits of /bin/true and so is executable. The folder below
  // normally has execute bits too, so permission bits alone cannot tell a program.
  std::filesystem::copy_file("/bin/true", dir / "tool");
  std::filesystem::create_directory(dir / "folder");
  ScopedVariable buildDir("KW_BUILD_DIR", dir.path().string());
  EXPECT_EQ(BuiltProgram("tool"), dir / "tool");
  EXPECT_EQ(BuiltProgram("plain.txt"), "");
  EXPECT_EQ(BuiltProgram("folder"), "");
  EXPECT_EQ(BuiltProgram("absent"), "");
}

TEST(BuiltProgram, NothingWithoutABuildDirectory) {
  ScopedVariable buildDir("KW_BUILD_DIR", "");
  EXPECT_EQ(BuiltProgram("tools_tests"), "");
}

}  // namespace
}  // namespace kw::testsupport
