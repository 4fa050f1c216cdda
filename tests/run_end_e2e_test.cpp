// The ends of a remote run of the built door, with the SysOp's terminal a pty
// and the caller's line a pty bound as a tty (KESTROWA_LINE=/dev/pts/N): a
// signal or a lost caller while the door waits at a prompt leaves both with
// the settings they had before the run.
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/missing_program.h"
#include "testsupport/terminal_modes.h"
#include "testsupport/vterm/pty_session.h"

namespace kw {
namespace {

using testsupport::DoorInstall;
using testsupport::ModesDifference;
using testsupport::PtyExit;
using testsupport::PtySession;

struct EndCase {
  const char* name;
  int signal;  // sent to the door; 0: the caller hangs up instead
  bool exited;
  int exitCodeOrSignal;
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

// The caller's side of the line: reads what the door sends, so the door
// never waits for room.
void Drain(int lineMaster) {
  std::array<char, 4096> buffer;
  pollfd in{lineMaster, POLLIN, 0};
  while (poll(&in, 1, 0) > 0 && (in.revents & POLLIN) != 0 &&
         read(lineMaster, buffer.data(), buffer.size()) > 0) {
  }
}

class RunEndE2eTest : public ::testing::TestWithParam<EndCase> {
 protected:
  void SetUp() override {
    if (!bbs_.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
    DoorConfig config = DoorInstall::BaseConfig();
    config.nodeComPort[1] = "1";
    bbs_.WriteConfig(config);
    bbs_.WriteUsers({testsupport::MakeBbsUser("Sysop"), testsupport::MakeBbsUser("Kari Nordmann")});
    bbs_.CreateEmptyDoorFiles();
  }

  DoorInstall bbs_;
};

TEST_P(RunEndE2eTest, TheSysopsTerminalAndTheLineAreAsTheyWere) {
  const EndCase& c = GetParam();
  const termios sysopModes = testsupport::UnusualTerminalModes();
  testsupport::LinePty line;
  ASSERT_TRUE(line.opened());

  // The SysOp's terminal gets its settings in the child, before the door.
  std::vector<std::string> texts = {bbs_.program(), "R", "1", "1", "2400", "Kari Nordmann"};
  std::vector<std::string> environment = {"KESTROWA_DRIVE_C=" + bbs_.dir().path().string(),
                                          "KESTROWA_LINE=" + line.path(), "LANG=C.UTF-8"};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  PtySession session;
  ASSERT_TRUE(session.Start([&] {
    tcsetattr(0, TCSANOW, &sysopModes);
    execve(argv[0], argv.data(), envp.data());
    return 127;
  }));

  // The first prompt of the visit counts down in time-slice waits.
  bool waiting = false;
  for (int i = 0; i < 400 && !waiting; ++i) {
    Drain(line.master());
    waiting = session.WaitFor("Hit [", std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(waiting) << session.output();
  if (c.signal != 0) {
    ASSERT_TRUE(session.Signal(c.signal));
    Drain(line.master());
  } else {
    line.HangUp();
  }
  const PtyExit exit = session.WaitExit();
  ASSERT_FALSE(exit.timedOut) << session.output();
  EXPECT_EQ(exit.exited, c.exited) << exit.Describe();
  EXPECT_EQ(c.exited ? exit.exitCode : exit.signal, c.exitCodeOrSignal) << exit.Describe();

  // Unwound to main: the console moved below its drawing (the last resort
  // would have reset the colours where the cursor stood).
  EXPECT_EQ(session.output().find("\x1b[0m\x1b[?25h\r"), std::string::npos) << session.output();
  termios sysopAfter{};
  ASSERT_TRUE(session.ReadModes(sysopAfter));
  EXPECT_EQ(ModesDifference(sysopModes, sysopAfter), "");
  // A hung-up line has no settings left to read.
  if (c.signal != 0) {
    EXPECT_EQ(line.DifferenceFromRestored(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, RunEndE2eTest,
                         ::testing::Values(EndCase{"Sigterm", SIGTERM, false, SIGTERM},
                                           EndCase{"Sigint", SIGINT, false, SIGINT},
                                           // As a lost carrier: silent, exit code 1.
                                           EndCase{"Sighup", SIGHUP, true, 1},
                                           EndCase{"CallerHangsUp", 0, true, 1}),
                         [](const ::testing::TestParamInfo<EndCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace kw
