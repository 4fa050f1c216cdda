// kestrowa-spy end to end: the built door in an interactive run for a caller
// on a socket line, as a BBS runs it (no terminal of its own), and the built
// kestrowa-spy on a pty as the SysOp's terminal, read back through libvterm.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/version.h"
#include "testsupport/dialogue.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/foreign_listener.h"
#include "testsupport/missing_program.h"
#include "testsupport/socket_files.h"
#include "testsupport/vterm/pty_session.h"

namespace kw {
namespace {

using testsupport::BuiltProgram;
using testsupport::Dialogue;
using testsupport::DoorInstall;
using testsupport::ForeignListener;
using testsupport::LeaveStaleSocket;
using testsupport::MakeBbsUser;
using testsupport::PathExists;
using testsupport::ProgramPeer;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::PtyExit;
using testsupport::PtySession;
using testsupport::RunToEnd;

constexpr uid_t kNobody = 65534;
const std::string kFirstPrompt = "Hit [";
const std::string kSelect = "Select function [";
constexpr char kDetach = '\x1d';

// USERS.DAT: the SysOp and Kari Nordmann; node 1 has a COM port, so a run
// with a connect speed is remote.
class SpyE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bbs_.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
    spy_ = BuiltProgram("kestrowa-spy");
    if (spy_.empty()) KW_SKIP_OR_FAIL_MISSING("kestrowa-spy is not built");
    DoorConfig config = DoorInstall::BaseConfig();
    config.nodeComPort[1] = "1";
    bbs_.WriteConfig(config);
    bbs_.WriteUsers({MakeBbsUser("Sysop"), MakeBbsUser("Kari Nordmann")});
    bbs_.CreateEmptyDoorFiles();
  }

  // Kari's interactive run on node 1; `atFirstPrompt` runs (once) when the
  // first prompt has reached the caller, while the run waits there.
  ProgramResult Visit(Dialogue& dialogue, const std::function<void()>& atFirstPrompt,
                      std::vector<std::pair<std::string, std::string>> environment = {}) {
    ProgramRun run = bbs_.Run({"R", "1", "1", "2400", "Kari Nordmann"});
    run.environment.insert(run.environment.end(), environment.begin(), environment.end());
    run.callerLine = true;
    bool done = false;
    const testsupport::Responder follow = dialogue.responder();
    run.onCallerReceives = [&](ProgramPeer& peer, std::string_view chunk) {
      if (!done && peer.received().find(kFirstPrompt) != std::string::npos) {
        done = true;
        atFirstPrompt();
      }
      follow(peer, chunk);
    };
    const ProgramResult result = RunToEnd(run);
    EXPECT_TRUE(done) << result.Describe();
    EXPECT_TRUE(dialogue.finished()) << dialogue.Waiting(result.callerReceived);
    return result;
  }

  // kestrowa-spy run to its end with its output on a pipe.
  ProgramResult Spy(std::vector<std::string> arguments,
                    std::vector<std::pair<std::string, std::string>> environment = {}) {
    ProgramRun run;
    run.program = spy_;
    run.arguments = std::move(arguments);
    run.environment = std::move(environment);
    run.timeLimit = std::chrono::milliseconds(10000);
    return RunToEnd(run);
  }

  // kestrowa-spy on a pty, as the SysOp starts it in a terminal.
  bool StartViewer(PtySession& viewer) {
    return viewer.Start({spy_, "--dir", bbs_.doorDirectory(), "1"}, "", {{"LANG", "C.UTF-8"}});
  }

  std::string SocketPath() const { return bbs_.DoorFile("KW.SPY.1"); }

  DoorInstall bbs_;
  std::string spy_;
};

TEST_F(SpyE2eTest, TheSysopWatchesTypesAKeyTheRunTakesAndLeavesTheRunGoing) {
  // A run that died left its socket: this run takes the name over.
  LeaveStaleSocket(SocketPath());
  // The caller sends nothing at the first prompt: the SysOp's key moves on.
  Dialogue dialogue({{kFirstPrompt, ""}, {kSelect, "Q"}});
  PtySession stays;  // a second viewer, who sees the run to its end
  const ProgramResult result = Visit(dialogue, [&] {
    struct stat found {};
    ASSERT_EQ(lstat(SocketPath().c_str(), &found), 0);
    EXPECT_TRUE(S_ISSOCK(found.st_mode));
    EXPECT_EQ(found.st_mode & 0777, 0600u);

    PtySession viewer;
    ASSERT_TRUE(StartViewer(viewer));
    ASSERT_TRUE(viewer.WaitFor(kFirstPrompt)) << viewer.screen().Text();
    // The status line the door keeps for the SysOp is row 1 of the screen.
    EXPECT_NE(viewer.screen().RowText(1).find("Kestrowan"), std::string::npos)
        << viewer.screen().Text();
    EXPECT_NE(viewer.screen().RowText(1).find("Node #1"), std::string::npos);

    ASSERT_TRUE(viewer.Send("o"));
    ASSERT_TRUE(viewer.WaitFor(kSelect)) << viewer.screen().Text();
    EXPECT_TRUE(viewer.screen().Shows("]uit")) << viewer.screen().Text();

    ASSERT_TRUE(StartViewer(stays));
    ASSERT_TRUE(stays.WaitFor(kSelect)) << stays.screen().Text();

    ASSERT_TRUE(viewer.Send(std::string(1, kDetach)));
    const PtyExit left = viewer.WaitExit();
    EXPECT_TRUE(left.exited && left.exitCode == 0) << left.Describe() << viewer.output();
    EXPECT_TRUE(viewer.WaitFor("left node 1; its run goes on") ||
                viewer.screen().Shows("left node 1; its run goes on"))
        << viewer.screen().Text();
    EXPECT_TRUE(PathExists(SocketPath())) << "the run goes on";
  });
  ASSERT_TRUE(result.exited) << result.Describe();
  EXPECT_EQ(result.exitCode, 0) << result.Describe();
  // The caller saw the options the SysOp's key brought, and no message of
  // the spy reached the run's output.
  const size_t prompt = result.callerReceived.find(kFirstPrompt);
  EXPECT_NE(result.callerReceived.find("Options:", prompt), std::string::npos);
  EXPECT_EQ(result.output.find("kestrowa-spy"), std::string::npos) << result.output;
  EXPECT_FALSE(PathExists(SocketPath())) << "removed at the end of the run";

  EXPECT_TRUE(stays.WaitFor("the run on node 1 has ended")) << stays.screen().Text();
  const PtyExit ended = stays.WaitExit();
  EXPECT_TRUE(ended.exited && ended.exitCode == 0) << ended.Describe();
}

TEST_F(SpyE2eTest, ListingAndASnapshotWhileTheRunWaits) {
  Dialogue dialogue({{kFirstPrompt, "Q"}});
  const ProgramResult result = Visit(dialogue, [&] {
    const ProgramResult list = Spy({"--list"}, {{"KESTROWA_SPY_DIR", bbs_.doorDirectory()}});
    EXPECT_EQ(list.exitCode, 0) << list.Describe();
    EXPECT_EQ(list.output, "node 1\n");

    // Not on a terminal: the screen once, as text.
    const ProgramResult snapshot = Spy({"--dir", bbs_.doorDirectory(), "1"}, {{"LANG", "C.UTF-8"}});
    EXPECT_EQ(snapshot.exitCode, 0) << snapshot.Describe();
    EXPECT_EQ(snapshot.output.rfind("\u258C Kestrowan \u2502 ", 0), 0u) << snapshot.output;
    EXPECT_NE(snapshot.output.find(kFirstPrompt), std::string::npos) << snapshot.output;

    // A second run on node 1 finds this one answering, and leaves it be.
    ProgramRun second = bbs_.Run({"L", "1", "1", "0", "Kari Nordmann"});
    const ProgramResult other = RunToEnd(second);
    EXPECT_EQ(other.exitCode, 0) << other.Describe();
    EXPECT_NE(other.output.find("Node 1's screen is not offered to kestrowa-spy: " + SocketPath() +
                                ": another run on node 1 answers there"),
              std::string::npos)
        << other.output;
    EXPECT_EQ(Spy({"--dir", bbs_.doorDirectory(), "--list"}).output, "node 1\n");
  });
  EXPECT_EQ(result.exitCode, 0) << result.Describe();
  const ProgramResult none = Spy({"--list", "--dir", bbs_.doorDirectory()});
  EXPECT_EQ(none.exitCode, 0) << none.Describe();
  EXPECT_EQ(none.output, "kestrowa-spy: no node has a run now in " + bbs_.doorDirectory() + "\n");
}

TEST_F(SpyE2eTest, NoRunOnTheNode) {
  LeaveStaleSocket(bbs_.DoorFile("KW.SPY.2"));
  for (const char* node : {"1", "2"}) {
    const ProgramResult result = Spy({"--dir", bbs_.doorDirectory(), node});
    EXPECT_TRUE(result.exited && result.exitCode == 1) << result.Describe();
    EXPECT_NE(result.output.find(std::string("no run on node ") + node + " (nothing answers at " +
                                 bbs_.doorDirectory() + "/KW.SPY." + node + ")"),
              std::string::npos)
        << result.output;
  }
}

TEST_F(SpyE2eTest, AWrongCommandLineShowsTheUsage) {
  const std::vector<std::vector<std::string>> wrong = {
      {}, {"x"}, {"-1"}, {"1", "2"}, {"--list", "1"}, {"--dir"}, {"--verbose", "1"},
  };
  for (const std::vector<std::string>& arguments : wrong) {
    const ProgramResult result = Spy(arguments);
    EXPECT_TRUE(result.exited && result.exitCode == 2) << result.Describe();
    EXPECT_NE(result.output.find("Usage: kestrowa-spy [--dir DIR] NODE"), std::string::npos);
  }
  const ProgramResult help = Spy({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("Ctrl-] leaves and the run goes on"), std::string::npos);
}

// Connections waiting on `listener` (non-blocking), taken and closed.
int TakeWaiting(int listener) {
  int count = 0;
  for (int connection; (connection = accept(listener, nullptr, nullptr)) >= 0; ++count) {
    close(connection);
  }
  return count;
}

// --help and --version are answered before anything else: a socket where
// the node's would be is never reached, whatever else the line holds.
TEST_F(SpyE2eTest, HelpAndVersionTouchNothing) {
  const std::string dir = bbs_.doorDirectory();
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  const std::vector<std::vector<std::string>> asks = {
      {"--help"},
      {"-h"},
      {"--dir", dir, "1", "--help"},
      {"x", "y", "--help"},
      {"--version"},
      {"--dir", dir, "--version", "1"},
      {"--list", "--dir", dir, "--version"},
  };
  for (const std::vector<std::string>& arguments : asks) {
    const bool version =
        std::find(arguments.begin(), arguments.end(), "--version") != arguments.end();
    const ProgramResult answer = Spy(arguments);
    EXPECT_TRUE(answer.exited && answer.exitCode == 0) << answer.Describe();
    if (version) {
      EXPECT_EQ(answer.output, "kestrowa-spy " + std::string(kVersion) + "\n");
    } else {
      for (const char* words : {"Usage: kestrowa-spy [--dir DIR] NODE", "--version",
                                "KESTROWA_SPY_DIR", "Manual: man kestrowa-spy"}) {
        EXPECT_NE(answer.output.find(words), std::string::npos) << words << "\n" << answer.output;
      }
    }
    EXPECT_EQ(TakeWaiting(listener), 0) << arguments.back();
  }
  // The same line without the question does reach it.
  EXPECT_EQ(Spy({"--list", "--dir", dir}).output, "node 1\n");
  EXPECT_EQ(TakeWaiting(listener), 2) << "--list and the check of its viewer";
  close(listener);
}

// Another user removed the run's socket and bound one of their own: the
// SysOp's viewer, root here, asks the kernel who listens, refuses, and
// sends it nothing.
TEST_F(SpyE2eTest, AnImpostorsSocketIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to be another user";
  ASSERT_EQ(chmod(bbs_.dir().path().c_str(), 0755), 0);
  const std::string theirs = bbs_.dir() / "theirs";
  std::filesystem::create_directory(theirs);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  const std::string socket = theirs + "/KW.SPY.1";
  ForeignListener impostor;
  std::string error;
  ASSERT_TRUE(impostor.Start(socket, kNobody, error)) << error;
  for (bool onTerminal : {false, true}) {
    std::string output;
    if (onTerminal) {
      PtySession viewer;
      ASSERT_TRUE(viewer.Start({spy_, "--dir", theirs, "1"}, "", {{"LANG", "C.UTF-8"}}));
      const PtyExit end = viewer.WaitExit();
      EXPECT_TRUE(end.exited && end.exitCode == 1) << end.Describe() << viewer.output();
      output = viewer.output();
    } else {
      const ProgramResult result = Spy({"--dir", theirs, "1"});
      EXPECT_TRUE(result.exited && result.exitCode == 1) << result.Describe();
      output = result.output;
    }
    EXPECT_NE(
        output.find("kestrowa-spy: refused: what answers for node 1 at " + socket + " runs as "),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("uid 65534"), std::string::npos) << output;
    EXPECT_NE(output.find("not as root"), std::string::npos) << output;
  }
  const ProgramResult list = Spy({"--list", "--dir", theirs});
  EXPECT_EQ(list.exitCode, 0) << list.Describe();
  EXPECT_EQ(list.output.rfind("kestrowa-spy: refused: what answers for node 1 at " + socket, 0), 0u)
      << list.output;
  EXPECT_NE(list.output.find("uid 65534"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("\nkestrowa-spy: no node has a run now in " + theirs + "\n"),
            std::string::npos)
      << list.output;
  EXPECT_EQ(impostor.Stop(), 0) << "the viewer told the impostor nothing";
}

// A spy directory others may write to, or one another user owns though
// no one else may write to it: another user could remove the run's socket
// and bind their own. The run offers none, says why, and goes on.
TEST_F(SpyE2eTest, AnUnsafeDirectoryGetsNoSocketAndTheRunGoesOn) {
  struct Case {
    const char* name;
    mode_t mode;
    uid_t owner;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"open", 01777, geteuid(), "writable by its group or by others"},
      {"theirs", 0755, kNobody, "owned by uid 65534, neither this run's user nor root"},
  };
  for (const Case& c : cases) {
    if (c.owner != geteuid() && geteuid() != 0) continue;  // only root gives a directory away
    const std::string place = bbs_.dir() / c.name;
    std::filesystem::create_directory(place);
    ASSERT_EQ(chmod(place.c_str(), c.mode), 0);
    ASSERT_EQ(chown(place.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    ProgramRun run = bbs_.Run({"L", "1", "1", "0", "Kari Nordmann"});
    run.environment.emplace_back("KESTROWA_SPY_DIR", place);
    const ProgramResult result = RunToEnd(run);
    EXPECT_EQ(result.exitCode, 0) << result.Describe();
    EXPECT_NE(result.output.find("Node 1's screen is not offered to kestrowa-spy: " + place + ": " +
                                 c.says),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("You have a total of"), std::string::npos) << result.output;
    EXPECT_FALSE(PathExists(place + "/KW.SPY.1"));
  }
}

}  // namespace
}  // namespace kw
