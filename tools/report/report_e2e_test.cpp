// kestrowa-report built and run as the SysOp runs it, on a board of real
// files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/door/engine/door_test_fixture.h"
#include "testsupport/mbbs_fixture.h"
#include "testsupport/program_run.h"
#include "tools/report/report_command.h"
#include "tools/report/report_test_board.h"

namespace kw::report {
namespace {

using doortest::DoorTestFixture;
using testsupport::BuiltProgram;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::ReadFileBytes;

// The tests start the built program as a separate process, so they see only its output, its exit
// code and the files it leaves. Paths are made as Dir() + name, which counts on Dir() ending in a
// separator.
class ReportE2eTest : public ::testing::Test {
 protected:
  void SetUp() override { testboard::WriteBoard(f); }
  std::string Dir() const { return f.Directory(); }
  ProgramResult Report(std::vector<std::string> arguments) const {
    ProgramRun run;
    run.program = BuiltProgram("kestrowa-report");
    run.arguments = std::move(arguments);
    run.workingDirectory = Dir();
    return RunProgram(run);
  }
  // The bytes of the board's files in a fixed order, so that two calls can be compared whole.
  // KW.LOG is among them: a run that only logged a line would show too.
  std::vector<std::string> Files() const {
    std::vector<std::string> bytes;
    for (const char* name :
         {"KW.CFG", "KW.USR", "KW.IDX", "KW.CMT", "USERS.DAT", "USERS.IDX", "KW.LOG"}) {
      bytes.push_back(f.ReadFile(name));
    }
    return bytes;
  }

  DoorTestFixture f{testsupport::fbRealFiles};
};

TEST_F(ReportE2eTest, WritesThePageAndTheBulletinAndChangesNoFile) {
  // With an old page in place the run has to replace a file, not just create one.
  f.WriteFile("page.html", "the page of yesterday, to be replaced whole");
  const std::vector<std::string> before = Files();
  const ProgramResult result = Report({"--html", "page.html", "--bulletin", "news.ans"});
  ASSERT_TRUE(result.exited && result.exitCode == 0) << result.Describe();
  // A good run prints nothing, so a scheduled job stays quiet unless there is an error.
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(Files(), before);
  const std::string page = ReadFileBytes(Dir() + "page.html");
  EXPECT_NE(page.find("<strong id=\"callers\">11</strong>"), std::string::npos);
  const std::string bulletin = ReadFileBytes(Dir() + "news.ans");
  EXPECT_NE(bulletin.find("\x1B[1;36m 1. \x1B[1;32mSysop"), std::string::npos);
  // Written beside and renamed over: nothing of the writing is left.
  for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
    // A leftover is known by the page's name with more after it, as page.html.tmp would be.
    // page.html itself has no dot after "html" and passes.
    EXPECT_EQ(entry.path().filename().string().find(".html."), std::string::npos) << entry.path();
  }
}

TEST_F(ReportE2eTest, FindsTheDoorDirectoryAndWritesWhereItWasRun) {
  // The run starts in a directory below the board's. --dir leads the program to the door, yet the
  // relative name plain.txt must still land where the run began.
  const std::filesystem::path elsewhere = std::filesystem::path(Dir()) / "out";
  std::filesystem::create_directory(elsewhere);
  ProgramRun run;
  run.program = BuiltProgram("kestrowa-report");
  run.arguments = {"--dir", Dir(), "--bulletin", "plain.txt", "--plain"};
  run.workingDirectory = elsewhere.string();
  const ProgramResult result = RunProgram(run);
  ASSERT_TRUE(result.exited && result.exitCode == 0) << result.Describe();
  const std::string bulletin = ReadFileBytes((elsewhere / "plain.txt").string());
  EXPECT_NE(bulletin.find(" 1. Sysop"), std::string::npos);
  EXPECT_EQ(bulletin.find('\x1B'), std::string::npos);
}

TEST_F(ReportE2eTest, ADamagedFileGetsTheDoorsErrorText) {
  // Without the userfile the survey fails before anything is written, so there is no page at the
  // end, not even an empty one.
  f.Remove("KW.USR");
  const ProgramResult result = Report({"--html", "page.html"});
  EXPECT_TRUE(result.exited && result.exitCode == 1) << result.Describe();
  EXPECT_EQ(result.output, "Error #5!\nUnable to open KW userfile KW.USR\n");
  EXPECT_FALSE(f.Exists("page.html"));
}

TEST_F(ReportE2eTest, AnswersHelpAndVersionAndRefusesNonsense) {
  const ProgramResult version = Report({"--version"});
  EXPECT_TRUE(version.exited && version.exitCode == 0);
  EXPECT_EQ(version.output, "kestrowa-report 1.11\n");
  const ProgramResult help = Report({"--help"});
  EXPECT_TRUE(help.exited && help.exitCode == 0);
  EXPECT_EQ(help.output, ReportUsage());
  // A refused command line gives 2, which tells it from the 1 of a run that started and failed.
  const ProgramResult nothing = Report({});
  EXPECT_TRUE(nothing.exited && nothing.exitCode == 2);
  EXPECT_NE(nothing.output.find("nothing to write"), std::string::npos);
}

// `args` must not be empty: the loop below names a failing case by its first argument.
struct ArgumentCase {
  std::vector<std::string> args;
  std::string error;  // empty: accepted
};

TEST(ParseReportArguments, TakesWhatItKnows) {
  // An empty value counts as a missing one. --plain alone would be refused for want of a bulletin,
  // but --help after it makes the line good.
  const std::vector<ArgumentCase> cases = {
      {{"--html", "a.html"}, ""},
      {{"--bulletin", "b.ans", "--plain", "--dir", "/srv/door"}, ""},
      {{"--plain", "--help"}, ""},
      {{"--html"}, "--html needs a value"},
      {{"--html", ""}, "--html needs a value"},
      {{"--dir", "x"}, "nothing to write: give --html FILE, --bulletin FILE or both"},
      {{"--html", "a", "--plain"}, "--plain is for the bulletin: give --bulletin FILE"},
      {{"-x"}, "unknown argument -x"},
  };
  for (const ArgumentCase& c : cases) {
    // A fresh string for each case, so an accepted line must leave it empty and no text carries
    // over from the case before.
    std::string error;
    const auto options = ParseReportArguments(c.args, error);
    EXPECT_EQ(options.has_value(), c.error.empty()) << c.args.front();
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  const auto options =
      ParseReportArguments({"--bulletin", "b.ans", "--plain", "--dir", "/srv/door"}, error);
  // Stops the test here if the line was refused, since the checks below read through `options`.
  ASSERT_TRUE(options);
  EXPECT_EQ(options->bulletin, "b.ans");
  EXPECT_EQ(options->doorDirectory, "/srv/door");
  EXPECT_TRUE(options->plain);
  EXPECT_TRUE(options->html.empty());
}

}  // namespace
}  // namespace kw::report
