// The errors as a SysOp meets them: each ends with its text on the screen as
// it always was, and then one line on standard error names the path that
// was tried as the host sees it, the DOS error and the reason, and what to
// check (the directory the door works in, a drive's mapping, the user
// number). A file another program holds is named as held, not as missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/missing_program.h"
#include "testsupport/platform/hosted/other_process.h"
#include "testsupport/sanitized_build.h"

namespace kw {
namespace {

using testsupport::DoorInstall;
using testsupport::MakeBbsUser;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::RunToEnd;

struct NoteCase {
  const char* name;
  // Lays out the board and returns the run, given the installed door.
  std::function<ProgramRun(DoorInstall&)> setUp;
  const char* screenText;  // the error's text, unchanged, on its own line
  // What the note says, with {DIR} for the temporary directory.
  std::vector<std::string> noteSays;
  bool starvedOfDescriptors = false;  // the run is kept short of descriptors

  friend void PrintTo(const NoteCase& c, std::ostream* out) { *out << c.name; }
};

std::string Expand(std::string text, const std::string& dir) {
  for (size_t at = text.find("{DIR}"); at != std::string::npos; at = text.find("{DIR}")) {
    text.replace(at, 5, dir);
  }
  return text;
}

void MakeBoard(DoorInstall& bbs, const std::string& mbbsDirectory = "C:\\MAIN\\") {
  DoorConfig config = DoorInstall::BaseConfig();
  config.mbbsDirectory = mbbsDirectory;
  bbs.WriteConfig(config);
  bbs.WriteUsers({MakeBbsUser("Sysop"), MakeBbsUser("Ola Nordmann")});
  bbs.CreateEmptyDoorFiles();
}

ProgramRun Logon(DoorInstall& bbs, const std::string& userNumber) {
  return bbs.Run({"L", userNumber, "1", "0", "Ola Nordmann"});
}

const NoteCase kCases[] = {
    {"CfgStartedThroughPath",
     [](DoorInstall& bbs) {
       // The SysOp types "kestrowa CFG" in their home; the program is found
       // in a bin directory of PATH, where no KWCONFIG.TXT is.
       const std::string bin = bbs.dir() / "bin";
       std::filesystem::create_directories(bin);
       std::filesystem::copy_file(bbs.program(), bin + "/kestrowa");
       // The shell finds it through the run's own PATH, as the SysOp's does.
       ProgramRun run = bbs.Run({"-c", "exec kestrowa CFG"});
       run.program = "/bin/sh";
       run.workingDirectory = bbs.mainDirectory();
       run.environment.emplace_back("PATH", bin + ":" + std::getenv("PATH"));
       return run;
     },
     "Error reading configuration file KWCONFIG.TXT",
     {"kestrowa: {DIR}/bin/KWCONFIG.TXT: no such file (DOS error 2, file not found)",
      "the door works in the directory it was started from, {DIR}/bin"}},
    {"MissingDriveMapping",
     [](DoorInstall& bbs) {
       MakeBoard(bbs, "Q:\\KW-NO-SUCH-BOARD\\");
       return Logon(bbs, "1");
     },
     "Unable to open userfile USERS.DAT",
     {"kestrowa: /KW-NO-SUCH-BOARD/USERS.DAT: no such directory (DOS error 3, path not found)",
      "drive Q: is not mapped (KESTROWA_DRIVE_Q is not set), so it stands for /"}},
    {"UserNumberNotANumber",
     [](DoorInstall& bbs) {
       MakeBoard(bbs);
       return Logon(bbs, "abc");
     },
     "Unable to open userfile USERS.DAT",
     {"kestrowa: user number \"abc\" (the second word) is not a number"}},
    {"UserNumberPastTheEnd",
     [](DoorInstall& bbs) {
       MakeBoard(bbs);
       return Logon(bbs, "99");
     },
     "Unable to open userfile USERS.DAT",
     {"kestrowa: user number 99 is past the end of C:\\MAIN\\USERS.DAT, which holds 2 records "
      "(0 to 1)"}},
    {"MissingKwUsr",
     [](DoorInstall& bbs) {
       MakeBoard(bbs);
       std::filesystem::remove(bbs.DoorFile("KW.USR"));
       return Logon(bbs, "1");
     },
     "Unable to open KW userfile KW.USR",
     {"kestrowa: {DIR}/DOOR/KW.USR: no such file (DOS error 2, file not found)",
      "the door works in the directory it was started from, {DIR}/DOOR"}},
    {"TooManyOpenFiles",
     [](DoorInstall& bbs) {
       MakeBoard(bbs);
       ProgramRun run = Logon(bbs, "1");
       // Room for the standard three and the machine's own, none for a file.
       run.arguments.insert(run.arguments.begin(),
                            {"-c", "ulimit -n 6 && exec \"$0\" \"$@\"", run.program});
       run.program = "/bin/sh";
       return run;
     },
     "Error reading/updating internal CFG file KW.CFG",
     {"kestrowa: {DIR}/DOOR/KW.CFG: too many open files in this process (DOS error 4, too many "
      "open files)"},
     true},
    {"UnknownMode",
     [](DoorInstall& bbs) {
       MakeBoard(bbs);
       return bbs.Run({"COMPRESS"});
     },
     "KESTROWA [CFG|UPGRADE|COMPRESS] [<U|D|R|L> <%SI %O %SP %SC> [%FU|%FD]]",
     {"kestrowa: \"COMPRESS\" is not a mode (CFG, UPGRADE, L, U, D or R); kestrowa --help "
      "says more"}},
};

class ErrorNoteE2eTest : public testing::TestWithParam<NoteCase> {};

TEST_P(ErrorNoteE2eTest, TheTextStaysAndTheNoteSaysWhatFailed) {
  DoorInstall bbs;
  if (!bbs.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
  if (GetParam().starvedOfDescriptors && testsupport::kSanitizedBuild) {
    GTEST_SKIP() << "the sanitizer needs descriptors of its own";
  }
  const ProgramRun run = GetParam().setUp(bbs);
  const ProgramResult result = RunToEnd(run);
  ASSERT_TRUE(result.exited) << result.Describe();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find(std::string("!\r\n") + GetParam().screenText + "\r\n"),
            std::string::npos)
      << result.output;
  const std::string note = testsupport::LastOutputLine(result.output);
  for (const std::string& says : GetParam().noteSays) {
    EXPECT_NE(note.find(Expand(says, bbs.dir().path().string())), std::string::npos)
        << "the note: " << note;
  }
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorNoteE2eTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<NoteCase>& c) { return c.param.name; });

// UPSTAT asks again after "Path not found.", as it always did; its note
// says the file was there, held by another program.
TEST(UpstatNoteE2eTest, AHeldFileIsNamedAsHeldNotAsMissing) {
  const std::string upstat = testsupport::BuiltProgram("upstat");
  if (upstat.empty()) KW_SKIP_OR_FAIL_MISSING("upstat is not built");
  testsupport::TempDir dir;
  testsupport::WriteUsersFile(dir.path().string(), {MakeBbsUser("Sysop")});
  const std::string users = dir / "USERS.DAT";
  platform::hosted::OtherProcess holder([users](platform::Dos& dos) {
    return int{dos.Open(users, platform::omReadWriteDenyAll).error};
  });
  ASSERT_EQ(holder.result(), platform::deOk);

  ProgramRun run;
  run.program = upstat;
  run.keys = dir.path().string() + "\r\r";  // the path, then giving up
  const ProgramResult result = RunToEnd(run);
  ASSERT_TRUE(result.exited) << result.Describe();
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.output.find("Path not found.\r\n"), std::string::npos) << result.output;
  EXPECT_NE(testsupport::LastOutputLine(result.output)
                .find("upstat: " + users +
                      ": held by another program (DOS error 5, access denied; extended error "
                      "32, sharing violation)"),
            std::string::npos)
      << result.output;
}

}  // namespace
}  // namespace kw
