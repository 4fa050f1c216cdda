// Files the door may not write, and writes the system refuses, end the run
// at once and cleanly. A KW.USR of mode 0444 or a read-only door directory
// is not another node holding the file: the run ends within a second (not
// after 80 seconds of retries) with the error for that file and a note
// naming the host's reason. A run under a file-size limit ends with its
// write error through the door's own end, the SysOp's terminal put back,
// and no record or log line left torn.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/exec_arguments.h"
#include "testsupport/missing_program.h"
#include "testsupport/terminal_modes.h"
#include "testsupport/vterm/pty_session.h"

namespace kw {
namespace {

namespace fs = std::filesystem;
using testsupport::DoorInstall;
using testsupport::MakeBbsUser;
using testsupport::ModesDifference;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::PtyExit;
using testsupport::PtySession;
using testsupport::RunToEnd;

constexpr uid_t kNobody = 65534;
// Far below the 80 seconds a held file is waited for: reaching it fails the
// test, as a run that took a refused permission for a held file would.
constexpr std::chrono::milliseconds kPromptEnd{8000};

class RefusedFilesE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!bbs_.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
    bbs_.WriteConfig(DoorInstall::BaseConfig());
    bbs_.WriteUsers({MakeBbsUser("Sysop"), MakeBbsUser("Ola Nordmann")});
    bbs_.CreateEmptyDoorFiles();
  }

  // A log-on run. As root, a file's mode refuses nothing, so the run is
  // made by nobody, and the board is opened up for nobody except where the
  // test closes it.
  ProgramRun Logon() {
    ProgramRun run = bbs_.Run({"L", "1", "1", "0", "Ola Nordmann"});
    run.timeLimit = kPromptEnd;
    if (geteuid() != 0) return run;
    fs::permissions(bbs_.dir().path(), fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(bbs_.dir().path())) {
      if (entry.path() == bbs_.program()) continue;
      fs::permissions(entry.path(), entry.is_directory() ? fs::perms::all : fs::perms(0666),
                      fs::perm_options::replace);
    }
    run.arguments.insert(run.arguments.begin(),
                         {"--reuid=" + std::to_string(kNobody),
                          "--regid=" + std::to_string(kNobody), "--clear-groups", run.program});
    run.program = "/usr/bin/setpriv";
    return run;
  }

  DoorInstall bbs_;
};

TEST_F(RefusedFilesE2eTest, AReadOnlyKwUsrEndsAtOnceWithItsErrorAndTheReason) {
  ProgramRun run = Logon();
  fs::permissions(bbs_.DoorFile("KW.USR"), fs::perms(0444), fs::perm_options::replace);
  const std::string before = bbs_.Bytes("KW.USR");
  const ProgramResult result = RunToEnd(run);
  ASSERT_TRUE(result.exited) << result.Describe();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("Error #5!\r\nUnable to open KW userfile KW.USR\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(testsupport::LastOutputLine(result.output)
                .find(bbs_.DoorFile("KW.USR") + ": permission denied (DOS error 5, access denied)"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(bbs_.Bytes("KW.USR"), before);
}

// Whether this process may make a mount namespace of its own (root, and a
// container that allows it).
bool MayMountPrivately() {
  if (geteuid() != 0) return false;
  ProgramRun probe;
  probe.program = "/usr/bin/unshare";
  probe.arguments = {"-m", "/bin/true"};
  const ProgramResult result = RunToEnd(probe);
  return result.exited && result.exitCode == 0;
}

// Where it can, the directory is mounted read-only in a mount namespace of
// the run's own; otherwise its mode takes the write away from the run's user.
TEST_F(RefusedFilesE2eTest, AReadOnlyDoorDirectoryEndsAtOnceWithTheReason) {
  ProgramRun run;
  std::string reason;
  if (MayMountPrivately()) {
    run = bbs_.Run({"L", "1", "1", "0", "Ola Nordmann"});
    run.timeLimit = kPromptEnd;
    const std::string door = bbs_.doorDirectory();
    run.arguments.insert(run.arguments.begin(),
                         {"-m", "/bin/sh", "-c",
                          "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" \"$0\" "
                          "&& exec \"$@\"",
                          door, run.program});
    run.program = "/usr/bin/unshare";
    reason = "read-only file system";
  } else {
    run = Logon();
    for (const char* name : {"KW.USR", "KW.IDX", "KW.CMT", "KW.CFG"}) {
      fs::permissions(bbs_.DoorFile(name), fs::perms(0444), fs::perm_options::replace);
    }
    fs::permissions(bbs_.doorDirectory(), fs::perms(0555), fs::perm_options::replace);
    reason = "permission denied";
  }
  const ProgramResult result = RunToEnd(run);
  fs::permissions(bbs_.doorDirectory(), fs::perms::owner_all, fs::perm_options::add);
  ASSERT_TRUE(result.exited) << result.Describe();
  EXPECT_EQ(result.exitCode, 1) << result.output;
  // The first file a log-on opens for writing there is the index.
  EXPECT_NE(result.output.find("Error #13!\r\nError reading userindexfile KW.IDX\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(testsupport::LastOutputLine(result.output)
                .find(": " + reason + " (DOS error 5, access denied)"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(bbs_.Bytes("KW.USR"), "");
}

struct LimitCase {
  const char* name;
  int usersBefore;          // filler records in KW.USR (and keys in KW.IDX)
  size_t logBefore;         // bytes of whole lines in KW.LOG
  size_t limitPastLargest;  // the file-size limit, this far past the largest file
  int exitCode;
  const char* screen;  // on the screen ("" for nothing in particular)
  const char* says;    // on standard error

  friend void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }
};

class FileSizeLimitE2eTest : public RefusedFilesE2eTest,
                             public testing::WithParamInterface<LimitCase> {};

// The run starts on the SysOp's terminal with the settings found there and a
// file-size limit a few bytes past the largest door file, so that the first
// write that grows that file crosses it.
TEST_P(FileSizeLimitE2eTest, AWritePastTheLimitEndsCleanlyAndLeavesNothingTorn) {
  const LimitCase& c = GetParam();
  testsupport::WriteFileBytes(bbs_.DoorFile("KW.USR"),
                              std::string(96 * static_cast<size_t>(c.usersBefore), '\0'));
  testsupport::WriteFileBytes(bbs_.DoorFile("KW.IDX"),
                              std::string(2 * static_cast<size_t>(c.usersBefore), '\0'));
  std::string log;
  while (log.size() + 40 <= c.logBefore) log += "960615 12:00:00 UPGRADE: a line of forty\n";
  testsupport::WriteFileBytes(bbs_.DoorFile("KW.LOG"), log);
  const size_t largest = std::max(log.size(), 96 * static_cast<size_t>(c.usersBefore));
  const rlim_t limit = largest + c.limitPastLargest;

  const termios sysopModes = testsupport::UnusualTerminalModes();
  std::vector<std::string> texts = {bbs_.program(), "L", "1", "1", "0", "Ola Nordmann"};
  std::vector<std::string> environment = {"KESTROWA_DRIVE_C=" + bbs_.dir().path().string(),
                                          "LANG=C.UTF-8"};
  std::vector<char*> argv = testsupport::NullTerminated(texts);
  std::vector<char*> envp = testsupport::NullTerminated(environment);
  PtySession session;
  ASSERT_TRUE(session.Start([&] {
    tcsetattr(0, TCSANOW, &sysopModes);
    const rlimit size{limit, limit};
    setrlimit(RLIMIT_FSIZE, &size);
    execve(argv[0], argv.data(), envp.data());
    return 127;
  }));
  const PtyExit exit = session.WaitExit(kPromptEnd);
  ASSERT_TRUE(exit.exited) << exit.Describe() << session.output();
  EXPECT_EQ(exit.exitCode, c.exitCode) << session.output();
  EXPECT_NE(session.output().find(c.screen), std::string::npos) << session.output();
  EXPECT_NE(session.output().find(c.says), std::string::npos) << session.output();
  termios sysopAfter{};
  ASSERT_TRUE(session.ReadModes(sysopAfter));
  EXPECT_EQ(ModesDifference(sysopModes, sysopAfter), "");

  // Whole records, whole lines, and nothing past the limit.
  EXPECT_EQ(bbs_.Bytes("KW.USR").size() % 96, 0u);
  EXPECT_EQ(bbs_.Bytes("KW.IDX").size() % 2, 0u);
  EXPECT_EQ(bbs_.Bytes("KW.CMT").size() % 85, 0u);
  const std::string logAfter = bbs_.Bytes("KW.LOG");
  EXPECT_TRUE(logAfter.empty() || logAfter.back() == '\n') << logAfter;
  EXPECT_TRUE(logAfter.starts_with(log));
  EXPECT_EQ(bbs_.Users().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FileSizeLimitE2eTest,
    testing::Values(
        // The new caller's record would cross the limit halfway.
        LimitCase{"KwUsr", 42, 0, 50, 1, "Error #7!",
                  "/DOOR/KW.USR: file too large (the file-size limit, ulimit -f) (DOS error 29, "
                  "write fault)"},
        // The log line would: the run goes on without it and says so.
        LimitCase{"KwLog", 0, 4000, 10, 0, "", "Activity log KW.LOG: cannot write it"}),
    [](const testing::TestParamInfo<LimitCase>& p) { return p.param.name; });

// UPSTAT rewrites the records in blocks; one that crosses the limit is put
// back whole, so no record is left half old and half new.
TEST(UpstatFileSizeLimitE2eTest, ABlockCutShortIsPutBackAndTheErrorSaysWhy) {
  const std::string upstat = testsupport::BuiltProgram("upstat");
  if (upstat.empty()) KW_SKIP_OR_FAIL_MISSING("upstat is not built");
  testsupport::TempDir dir;
  std::vector<BbsUser> users;
  for (const char* name : {"Sysop", "Kari", "Ola", "Per", "Paal"})
    users.push_back(MakeBbsUser(name));
  testsupport::WriteUsersFile(dir.path().string(), users);
  testsupport::WriteFildir(dir.path().string(),
                           {testsupport::CountedFile(0, 1000), testsupport::CountedFile(4, 500)});
  const std::string before = testsupport::ReadFileBytes(dir / "USERS.DAT");

  ProgramRun run;
  // 5 blocks of 512 bytes: two and a half records of USERS.DAT.
  run.program = "/bin/sh";
  run.arguments = {"-c", "ulimit -f 5 && exec \"$0\"", upstat};
  run.keys = dir.path().string() + "\r\r";
  run.timeLimit = kPromptEnd;
  const ProgramResult result = RunToEnd(run);
  ASSERT_TRUE(result.exited) << result.Describe();
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("Error #4!\r\nDisk write error writing USERS.DAT.\r\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(testsupport::LastOutputLine(result.output)
                .find("upstat: " + (dir / "USERS.DAT") + ": file too large"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "USERS.DAT"), before);
}

}  // namespace
}  // namespace kw
