// The built record dumper, run on files the fixtures wrote.
#include <gtest/gtest.h>

#include <string>

#include "testsupport/mbbs_fixture.h"
#include "testsupport/missing_program.h"
#include "testsupport/run_to_end.h"
#include "testsupport/temp_dir.h"

namespace kw::testsupport {
namespace {

// Runs the built dumper as a child process on record files that SetUp writes into a fresh
// temporary directory, then checks its exit code and printed text. Both tests go through Dump,
// which passes a file kind, a path and sometimes a record number. The expected figures come from
// the users and directory entries in SetUp, so a change there must be carried into the
// expectations.
class DumpRecordsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = BuiltProgram("kestrowa-dumprecords");
    if (program_.empty())
      KW_SKIP_OR_FAIL_MISSING("kestrowa-dumprecords is not built (KW_BUILD_DIR unset?)");
    BbsUser kari = MakeBbsUser("Kari Nordmann");
    kari.setBytesUploaded(250000);
    // Kari goes second, so she is record 1 and her key is key 1 in USERS.IDX, which this same call
    // leaves in the directory.
    WriteUsersFile(dir_.path().string(), {MakeBbsUser("Sysop"), kari});
    WriteFildir(dir_.path().string(), {CountedFile(1, 250000), KilledFile(1, 9)});
  }

  ProgramResult Dump(std::vector<std::string> arguments) {
    ProgramRun run;
    run.program = program_;
    run.arguments = std::move(arguments);
    return RunToEnd(run);
  }

  std::string program_;
  TempDir dir_;
};

TEST_F(DumpRecordsProgram, ShowsEachKindOfFile) {
  const ProgramResult users = Dump({"USERS.DAT", dir_ / "USERS.DAT"});
  EXPECT_EQ(users.exitCode, 0);
  EXPECT_NE(users.output.find("USERS.DAT: 2 records of 1024 bytes\nrecord 0\n"), std::string::npos);
  EXPECT_NE(users.output.find("\"Kari Nordmann\" (length 13)"), std::string::npos);
  EXPECT_NE(users.output.find("bytesUploaded     250000\n"), std::string::npos);

  const ProgramResult keys = Dump({"users.idx", dir_ / "USERS.IDX"});
  EXPECT_EQ(keys.exitCode, 0);
  EXPECT_NE(keys.output.find("key 1: 11727 ($2DCF) KNO\n"), std::string::npos) << keys.output;

  // Records count from 0, so 1 picks the killed entry of 9 bytes. The whole output is compared:
  // record 0 must not be printed.
  const ProgramResult files = Dump({"FILDIR", dir_ / "FILDIR", "1"});
  EXPECT_EQ(files.exitCode, 0);
  EXPECT_EQ(files.output,
            "FILDIR: 2 records of 256 bytes\n"
            "record 1: entryMark 0, fileSize 9, uploaderNumber 1, excludeWord 0, includeWord 0: "
            "killed/private\n");

  // Two entries are records 0 and 1, which makes 2 the first number past the end.
  const ProgramResult beyond = Dump({"FILDIR", dir_ / "FILDIR", "2"});
  EXPECT_EQ(beyond.exitCode, 1) << "a record the file does not hold is not a success";
  EXPECT_NE(beyond.output.find("no record 2\n"), std::string::npos) << beyond.output;
}

TEST_F(DumpRecordsProgram, WrongCommandLinesFail) {
  struct Case {
    std::vector<std::string> arguments;
    const char* says;
  };
  // The first two rows lack a path and get the usage; the others have enough words but a wrong
  // kind, number or path. The last row looks only for the file name, leaving the rest of the
  // message free.
  const Case cases[] = {
      {{}, "usage: kestrowa-dumprecords"},
      {{"USERS.DAT"}, "usage: kestrowa-dumprecords"},
      {{"KW.USR", dir_ / "USERS.DAT"}, "is not USERS.DAT"},
      {{"FILDIR", dir_ / "FILDIR", "x1"}, "not a record number"},
      {{"FILDIR", dir_ / "NOFILE"}, "NOFILE"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = Dump(c.arguments);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
  }
}

}  // namespace
}  // namespace kw::testsupport
