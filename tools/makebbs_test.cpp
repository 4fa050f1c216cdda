// The built sample-BBS maker, run on the sample board and on faulty input.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/name_key.h"
#include "testsupport/mbbs_fixture.h"
#include "testsupport/missing_program.h"
#include "testsupport/run_to_end.h"
#include "testsupport/temp_dir.h"

namespace kw::testsupport {
namespace {

// Drives the built board maker as a child process and reads the board back through the fixture's
// readers, so the files themselves are judged and not just the printed summary. Each test works in
// its own temporary directory. The sample description is looked up beside this source file, so the
// two must stay in the same directory.
const std::string kSample =
    (std::filesystem::path(__FILE__).parent_path() / "sample_bbs.txt").string();

class MakeBbs : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = BuiltProgram("kestrowa-makebbs");
    if (program_.empty())
      KW_SKIP_OR_FAIL_MISSING("kestrowa-makebbs is not built (KW_BUILD_DIR unset?)");
  }

  // The output of the result holds both streams: the tests find the summary from standard output
  // and the messages from standard error in it.
  ProgramResult Make(std::vector<std::string> arguments) {
    ProgramRun run;
    run.program = program_;
    run.arguments = std::move(arguments);
    return RunToEnd(run);
  }

  std::string program_;
  TempDir dir_;
};

TEST_F(MakeBbs, TheSampleBoardHoldsEveryDemoCaller) {
  const std::string board = dir_ / "board";
  const ProgramResult made = Make({kSample, board});
  ASSERT_EQ(made.exitCode, 0) << made.Describe();

  const std::vector<BbsUser> users = ReadUsersFile(board);
  // Stops the test on a wrong count, because the fixed indexes below reach up to 5.
  ASSERT_EQ(users.size(), 8u);
  EXPECT_EQ(users[0].userName(), "Sysop");
  EXPECT_TRUE(users[0].HasFlag(afSysop));
  // The byte 9B is ø in code page 865; the escape ends before the s, which is not a hex digit.
  EXPECT_EQ(users[3].userName(), "Per Poengl\x9Bs");
  EXPECT_EQ(users[4].callDate1(), users[4].callDate2());  // the brand-new caller
  EXPECT_EQ(users[4].resumeFlag(), 0);
  EXPECT_TRUE(users[5].HasFlag(afSysop));  // the CoSysOp
  for (size_t n = 0; n < users.size(); ++n) {
    if (n != 4) {
      EXPECT_NE(users[n].callDate1(), users[n].callDate2()) << n;
    }
  }

  const std::vector<NameKey> keys = ReadUsersIndex(board);
  ASSERT_EQ(keys.size(), users.size());
  // Keys stand in record order, not sorted: key n belongs to user n.
  for (size_t n = 0; n < users.size(); ++n) EXPECT_EQ(keys[n], ComputeNameKey(users[n].userName()));

  // The sample promises that UPSTAT finds what the records already say.
  std::map<int, int64_t> counted;
  int64_t countedSum = 0;
  int64_t otherSum = 0;
  for (const FildirRecord& file : ReadFildir(board)) {
    if (file.IsCounted()) {
      counted[file.uploaderNumber()] += file.fileSize();
      countedSum += file.fileSize();
    } else {
      otherSum += file.fileSize();
    }
  }
  for (size_t n = 0; n < users.size(); ++n) {
    // An uploader with no counted files is missing from the map and reads as 0, so that user's
    // record must say 0 as well.
    EXPECT_EQ(users[n].bytesUploaded(), counted[static_cast<int>(n)]) << users[n].userName();
  }
  // These totals also cover entries whose uploader number matches no user, which the loop above
  // cannot notice. They are tied to the sample file and change with its sizes.
  EXPECT_EQ(countedSum, 2966200);
  EXPECT_EQ(otherSum, 378000);
  EXPECT_NE(made.output.find("Wrote 8 users"), std::string::npos);
}

TEST_F(MakeBbs, AFaultyDescriptionNamesItsLineAndWritesNothing) {
  // The fault is on the third line, after a comment line, so the number reported shows that
  // comment lines are counted.
  dir_.WriteFile("board.txt", "user \"Sysop\"\n# fine so far\nuser \"Kari\" logons=3\n");
  const ProgramResult made = Make({dir_ / "board.txt", dir_ / "board"});
  EXPECT_EQ(made.exitCode, 1);
  EXPECT_NE(made.output.find("board.txt:3: unknown key \"logons\""), std::string::npos)
      << made.output;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "board"));
}

TEST_F(MakeBbs, AnExistingBoardIsReplacedOnlyWhenAskedTo) {
  const std::string board = dir_ / "board";
  std::filesystem::create_directory(board);
  // The lower-case name is deliberate: the tool must recognise it as USERS.DAT. The checks below
  // that tell the two spellings apart need a case-sensitive file system.
  dir_.WriteFile("board/users.dat", "the real user base");
  dir_.WriteFile("one.txt", "user \"Sysop\" flags=sysop\n");

  const ProgramResult refused = Make({dir_ / "one.txt", board});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("--replace"), std::string::npos) << refused.output;
  EXPECT_EQ(dir_.ReadFile("board/users.dat"), "the real user base");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "board/USERS.DAT"));

  const ProgramResult replaced = Make({"--replace", dir_ / "one.txt", board});
  ASSERT_EQ(replaced.exitCode, 0) << replaced.Describe();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "board/users.dat"));
  ASSERT_EQ(ReadUsersFile(board).size(), 1u);
  // The description names no files, so FILDIR reads back without entries.
  EXPECT_TRUE(ReadFildir(board).empty());
}

TEST_F(MakeBbs, WrongCommandLinesShowTheUsage) {
  // No path, one path, three paths, and an unknown option before an otherwise correct pair.
  const std::vector<std::vector<std::string>> wrong = {
      {}, {kSample}, {kSample, dir_ / "a", dir_ / "b"}, {"--force", kSample, dir_ / "a"}};
  for (const auto& arguments : wrong) {
    const ProgramResult made = Make(arguments);
    EXPECT_EQ(made.exitCode, 1);
    EXPECT_NE(made.output.find("usage: kestrowa-makebbs"), std::string::npos) << made.output;
  }
  // A description that cannot be read is reported by its path.
  const ProgramResult missing = Make({dir_ / "absent.txt", dir_ / "board"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.output.find("absent.txt"), std::string::npos);
}

}  // namespace
}  // namespace kw::testsupport
