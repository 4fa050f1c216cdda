// The built program, run in a temporary BBS directory with its keys from a
// pipe (and, for the editing keys, on a pty read back through libvterm).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/mbbs_fixture.h"
#include "testsupport/missing_program.h"
#include "testsupport/run_to_end.h"
#include "testsupport/temp_dir.h"
#include "testsupport/upstat/bbs_fixture.h"
#include "testsupport/vterm/pty_session.h"

namespace kw::upstat {
namespace {

using testing::FirstDifference;
using testing::PatternedUsers;
using testing::WithUploaded;
using testsupport::CountedFile;
using testsupport::KilledFile;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::PtyExit;
using testsupport::PtySession;
using testsupport::RunToEnd;

struct Outcome {
  int exitCode = -1;
  std::vector<std::string> lines;  // the output (or the final screen), line by line
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool HasLine(const Outcome& outcome, const std::string& line) {
  for (const auto& l : outcome.lines) {
    if (l == line) return true;
  }
  return false;
}

class UpstatProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = testsupport::BuiltProgram("upstat");
    if (program_.empty()) KW_SKIP_OR_FAIL_MISSING("upstat is not built");
    // Three users; the SysOp uploaded 1000, user 2 500 and 250, user 1 only
    // a killed file.
    users_ = PatternedUsers(3);
    std::filesystem::create_directories(BbsPath());
    testsupport::WriteUsersFile(BbsPath(), users_);
    testsupport::WriteFildir(BbsPath(), {CountedFile(0, 1000), CountedFile(2, 500),
                                         KilledFile(1, 70), CountedFile(2, 250)});
  }

  std::string BbsPath() const { return bbs_ / "BBS"; }

  // Runs the program in the temporary directory with `keys` on its standard
  // input, which then ends.
  Outcome RunWithPipedKeys(const std::string& keys) {
    ProgramRun run;
    run.program = program_;
    run.workingDirectory = bbs_.path().string();
    run.keys = keys;
    ProgramResult result = RunToEnd(run);
    EXPECT_TRUE(result.exited) << result.Describe();
    return {result.exitCode, SplitLines(result.output)};
  }

  // Runs the program on a pty: for each step, waits until `wanted` is on the
  // screen before typing its keys (keys typed before the program has the
  // terminal in raw mode would meet the line discipline), then waits for the
  // exit. The lines are the final screen's rows.
  Outcome RunOnPty(const std::vector<std::pair<std::string, std::string>>& steps) {
    PtySession session;
    if (!session.Start({program_}, bbs_.path().string())) {
      ADD_FAILURE() << "cannot start " << program_ << " on a pty";
      return {};
    }
    for (const auto& [wanted, keys] : steps) {
      if (!session.WaitFor(wanted)) {
        ADD_FAILURE() << "\"" << wanted << "\" is not shown:\n" << session.screen().Text();
        return {};
      }
      EXPECT_TRUE(session.Send(keys));
    }
    const PtyExit exit = session.WaitExit();
    EXPECT_TRUE(exit.exited) << exit.Describe() << ":\n" << session.screen().Text();
    return {exit.exited ? exit.exitCode : -1, session.screen().Rows()};
  }

  std::vector<BbsUser> Users() const { return testsupport::ReadUsersFile(BbsPath()); }
  std::vector<BbsUser> Expected() const { return WithUploaded(users_, {1000, 0, 750}); }

  kw::testsupport::TempDir bbs_;
  std::string program_;
  std::vector<BbsUser> users_;
};

TEST_F(UpstatProgramTest, FullRunReportsAndUpdatesUsersDat) {
  Outcome run = RunWithPipedKeys(BbsPath() + "\r\r");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(HasLine(run, "MBBS v10.2 File Statistics Update."));
  EXPECT_TRUE(HasLine(run, "There are 3 records in USERS.DAT."));
  EXPECT_TRUE(HasLine(run, "There are 4 records in FILDIR"));
  EXPECT_TRUE(HasLine(run, "A total of 1750 bytes have been uploaded to the system,"));
  EXPECT_TRUE(HasLine(run, "not counting 70 bytes in killed/private files."));
  EXPECT_TRUE(HasLine(run, "SysOp has uploaded/installed 1000 bytes."));
  EXPECT_TRUE(HasLine(run, "Users have uploaded 750 bytes."));
  EXPECT_TRUE(HasLine(run, "Update completed (wasn't that fast?)!"));
  EXPECT_EQ(FirstDifference(Users(), Expected()), -1);
}

TEST_F(UpstatProgramTest, EmptyAnswerEndsAtOnceChangingNothing) {
  Outcome run = RunWithPipedKeys("\r");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(HasLine(run, "Update completed (wasn't that fast?)!"));
  EXPECT_EQ(FirstDifference(Users(), users_), -1);
}

TEST_F(UpstatProgramTest, InputEndingMidDialogueExitsWithOne) {
  for (const std::string& keys : {std::string(), BbsPath(), BbsPath() + "\r" + "XY"}) {
    Outcome run = RunWithPipedKeys(keys);
    EXPECT_EQ(run.exitCode, 1) << "keys: " << keys;
    EXPECT_EQ(FirstDifference(Users(), users_), -1);
  }
}

TEST_F(UpstatProgramTest, EditingKeysOnATerminal) {
  const std::string left = "\x1b[D", home = "\x1b[H", end = "\x1b[F", del = "\x1b[3~";
  const std::string ctrlY = "\x19", ctrlLeft = "\x1b[1;5D";
  // A false start cleared with Ctrl-Y; then the path with a stray Q taken out
  // again by Left and Delete, and Home and End on the way.
  std::string usersKeys = "WRONG" + ctrlY + BbsPath() + "Q" + left + del + home + end + "\r";
  // The FILDIR default is the USERS.DAT answer; Ctrl-Left and End leave it whole.
  std::string fildirKeys = ctrlLeft + end + "\r";
  Outcome run = RunOnPty(
      {{"Path to the USERS.DAT file:", usersKeys}, {"Path to the FILDIR file   :", fildirKeys}});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(HasLine(run, "Path to the USERS.DAT file: " + BbsPath()));
  EXPECT_TRUE(HasLine(run, "Path to the FILDIR file   : " + BbsPath()));
  EXPECT_TRUE(HasLine(run, "Users have uploaded 750 bytes."));
  EXPECT_TRUE(HasLine(run, "Update completed (wasn't that fast?)!"));
  EXPECT_EQ(FirstDifference(Users(), Expected()), -1);
}

}  // namespace
}  // namespace kw::upstat
