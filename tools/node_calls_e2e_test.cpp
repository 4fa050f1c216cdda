// kestrowa-node end to end with a shell script for the door: the node
// numbers and descriptors each call gets, callers turned away when every
// node is busy, the stop signals, and the refusals at the start.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/missing_program.h"
#include "testsupport/program_run.h"
#include "testsupport/run_to_end.h"
#include "tools/node_e2e_test_fixture.h"
#include "tools/node_front_end.h"

namespace kw {
namespace {

using testsupport::NodeCaller;
using testsupport::NodeExit;
using testsupport::RunningNode;

// The "door": says which node and line it got and lists its descriptors,
// then echoes lines until "bye", which ends it with 10 + the node number. An
// interrupted read is taken up again after SIGINT's trap.
constexpr const char* kScript = R"(
fd=${KESTROWA_LINE#fd:}; fd=${fd%:telnet}
interrupted=
trap 'interrupted=1; echo "got INT" >&$fd' INT
printf '%s %s on %s\n' "$0" "$1" "$KESTROWA_LINE" >&$fd
ls -l /proc/self/fd >&$fd
echo ready >&$fd
while :; do
  if read -r line <&$fd; then
    [ "$line" = bye ] && exit $((10 + $1))
    echo "echo $line" >&$fd
  elif [ -n "$interrupted" ]; then
    interrupted=
  else
    exit 99
  fi
done
)";

// Each test gets its own tool process in node_, whose destructor stops it if the test has not.
class NodeCallsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = testsupport::BuiltProgram("kestrowa-node");
    if (program_.empty()) KW_SKIP_OR_FAIL_MISSING("kestrowa-node is not built");
  }

  // For `sh -c`, the words after the script become $0 and $1. The tool puts the node number in
  // place of %O, so node 2 runs with $0 "node-2" and $1 "2", which the greeting repeats.
  void Start(int callers) {
    ASSERT_TRUE(node_.Start(program_, {"--callers", std::to_string(callers), "--", "/bin/sh", "-c",
                                       kScript, "node-%O", "%O"}))
        << node_.log();
  }

  // Dials and waits for the script's "ready"; the greeting is in received().
  void Call(NodeCaller& caller) {
    ASSERT_EQ(caller.Dial(node_.port()), 0);
    ASSERT_TRUE(caller.Await("ready\n")) << caller.received();
  }

  std::string program_;
  RunningNode node_;
};

// "N -> target" for each line of `ls -l /proc/self/fd`.
std::map<int, std::string> Descriptors(const std::string& listing) {
  // The whole greeting can be passed in, since lines without an arrow are skipped.
  std::map<int, std::string> result;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    // The descriptor number is the word just before the arrow: in "... 3 -> /dev/null" the last
    // space before it stands ahead of the 3.
    const size_t number = line.rfind(' ', arrow - 1);
    result[std::stoi(line.substr(number + 1, arrow - number - 1))] = line.substr(arrow + 4);
  }
  return result;
}

TEST_F(NodeCallsE2eTest, EachCallerGetsTheLowestFreeNodeAndOnlyTheirOwnConnection) {
  Start(2);
  NodeCaller first, second, third;
  Call(first);
  Call(second);
  EXPECT_EQ(first.received().rfind("node-1 1 on fd:", 0), 0u) << first.received();
  EXPECT_EQ(second.received().rfind("node-2 2 on fd:", 0), 0u) << second.received();
  EXPECT_TRUE(node_.AwaitLog("node 1: call from 127.0.0.1:")) << node_.log();
  EXPECT_TRUE(node_.AwaitLog("node 2: call from 127.0.0.1:")) << node_.log();

  // The line is the one descriptor handed on beside the standard streams;
  // fd 1 is the script's redirection to it, the rest /dev/null and ls's own.
  const std::string& greeting = first.received();
  // The + 3 steps over "fd:" itself; stoi then stops at the colon before "telnet".
  const size_t colon = greeting.find("fd:") + 3;
  const int line = std::stoi(greeting.substr(colon));
  EXPECT_EQ(greeting.substr(greeting.find(':', colon), 8), ":telnet\n") << greeting;
  const std::map<int, std::string> open = Descriptors(greeting);
  ASSERT_TRUE(open.count(line)) << greeting;
  EXPECT_EQ(open.at(line).rfind("socket:", 0), 0u) << greeting;
  EXPECT_EQ(open.at(0), "/dev/null") << greeting;
  // Another socket, such as the one the tool listens on, would have a different target from the
  // caller's line and fail here.
  for (const auto& [fd, target] : open) {
    if (fd == 2) continue;  // the log
    const bool expected =
        target == open.at(line) || target == "/dev/null" || target.rfind("/proc/", 0) == 0;
    EXPECT_TRUE(expected) << "descriptor " << fd << " -> " << target << " in\n" << greeting;
  }

  // The script ends with 10 plus its node number, so the exit codes 11 and 12 show which call the
  // log speaks of.
  first.Send("bye\n");
  EXPECT_TRUE(first.AwaitEnd()) << first.received();
  EXPECT_TRUE(node_.AwaitLog("node 1: call ended after ")) << node_.log();
  EXPECT_TRUE(node_.AwaitLog(" s, exit code 11\n")) << node_.log();

  // Dialled after the log reports node 1's end; earlier, both nodes would still be busy. Node 2 is
  // still in use, so the lowest free number is 1 again.
  Call(third);
  EXPECT_EQ(third.received().rfind("node-1 1 on fd:", 0), 0u) << third.received();
  // Node 2's call must be untouched by node 1 ending and being taken again.
  second.Send("still here\n");
  EXPECT_TRUE(second.Await("echo still here\n")) << second.received();
  second.Send("bye\n");
  EXPECT_TRUE(second.AwaitEnd());
  EXPECT_TRUE(node_.AwaitLog("node 2: call ended after ")) << node_.log();
  EXPECT_TRUE(node_.AwaitLog(" s, exit code 12\n")) << node_.log();
}

TEST_F(NodeCallsE2eTest, ACallerFindingEveryNodeBusyIsToldSoInOneLineAndLetGo) {
  Start(1);
  NodeCaller first, turnedAway, later;
  Call(first);
  ASSERT_EQ(turnedAway.Dial(node_.port()), 0);
  // Closing a TCP socket with unread input can reset the connection, and the caller could then
  // lose the busy line.
  turnedAway.Send("\xFF\xFD\x03hello\r\n");  // bytes the tool must not leave unread
  EXPECT_TRUE(turnedAway.AwaitEnd());
  // AwaitEnd also returns true on a read error, so this comparison is what proves the line
  // arrived, and that nothing else did.
  EXPECT_EQ(turnedAway.received(), tools::BusyLine(1));
  EXPECT_TRUE(node_.AwaitLog("turned away: the only node is busy\n")) << node_.log();

  first.Send("hi\n");
  EXPECT_TRUE(first.Await("echo hi\n")) << first.received();
  first.Send("bye\n");
  // The node is free once its call's end is logged; dialling before that could find it busy.
  EXPECT_TRUE(node_.AwaitLog("node 1: call ended after ")) << node_.log();
  Call(later);
  EXPECT_EQ(later.received().rfind("node-1 1 on fd:", 0), 0u) << later.received();
}

TEST_F(NodeCallsE2eTest, AStopSignalEndsListeningAndReachesTheCallsAndASecondKillsThem) {
  Start(2);
  NodeCaller first, second, tooLate;
  Call(first);
  Call(second);
  node_.Signal(SIGINT);
  // Waiting for this line comes before the late dial, which would otherwise race with the closing
  // of the listening socket.
  EXPECT_TRUE(node_.AwaitLog("stopping on SIGINT: no more calls taken; passed on to 2 calls"))
      << node_.log();
  // The trap's echo shows the signal reached the script itself. Its interrupted read then fails,
  // but the loop sees the flag and reads on, so both calls remain usable.
  EXPECT_TRUE(first.Await("got INT\n")) << first.received();
  EXPECT_TRUE(second.Await("got INT\n")) << second.received();
  EXPECT_EQ(tooLate.Dial(node_.port()), ECONNREFUSED);

  // A call goes on to its own end; the tool waits for the other.
  first.Send("bye\n");
  EXPECT_TRUE(node_.AwaitLog("node 1: call ended after ")) << node_.log();
  EXPECT_TRUE(node_.AwaitLog(" s, exit code 11\n")) << node_.log();
  second.Send("still here\n");
  EXPECT_TRUE(second.Await("echo still here\n")) << second.received();

  // A different signal from the first, so it is the second stop request that kills, not a repeat
  // of the same one. Node 1 has ended, which leaves one call to kill.
  node_.Signal(SIGTERM);
  EXPECT_TRUE(node_.AwaitLog("killing 1 call")) << node_.log();
  EXPECT_TRUE(node_.AwaitLog("node 2: call ended after ")) << node_.log();
  // SIGKILL cannot be trapped, so the log gives a signal instead of an exit code.
  EXPECT_TRUE(node_.AwaitLog(" s, signal 9 (")) << node_.log();
  EXPECT_TRUE(second.AwaitEnd());
  const NodeExit end = node_.WaitExit();
  EXPECT_TRUE(end.exited) << node_.log();
  // A requested stop counts as success even when a call had to be killed.
  EXPECT_EQ(end.exitCode, 0) << node_.log();
  // Works after the process is gone, because WaitExit has drained the log and AwaitLog searches
  // the text already held.
  EXPECT_TRUE(node_.AwaitLog("stopped\n")) << node_.log();
}

TEST_F(NodeCallsE2eTest, WithoutCallsAStopSignalEndsItAtOnce) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A fresh process for each signal; the fixture's node_ is never started in this test.
    RunningNode node;
    ASSERT_TRUE(node.Start(program_, {"--", "/bin/sh", "-c", kScript})) << node.log();
    node.Signal(signal);
    const NodeExit end = node.WaitExit();
    EXPECT_TRUE(end.exited) << signal << ": " << node.log();
    EXPECT_EQ(end.exitCode, 0) << node.log();
    // The line break right after "taken" rules out the "passed on to" ending, as there are no
    // calls.
    EXPECT_NE(node.log().find("no more calls taken\n"), std::string::npos) << node.log();
    EXPECT_NE(node.log().find("stopped\n"), std::string::npos) << node.log();
  }
}

TEST_F(NodeCallsE2eTest, RefusesToStartWithoutARunnableDoorOrWithAMistake) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string says;
  };
  // Exit code 1 stands for a start that was refused, 2 for arguments that make no sense. In the
  // second row %O is filled in with node 1 before the program is looked for.
  const Case cases[] = {
      {{"--", "/nonexistent/kestrowa", "R"}, 1, "cannot run /nonexistent/kestrowa: No such file"},
      {{"--callers", "2", "/srv/node%O/kestrowa"}, 1, "cannot run /srv/node1/kestrowa"},
      {{"no-such-door-program"}, 1, "cannot run no-such-door-program"},
      {{"--public", "--listen", "192.0.2.1:23", "/bin/sh"},
       1,
       "cannot listen on 192.0.2.1:23: Cannot assign"},
      // Beyond loopback only when told: every caller runs the same record.
      {{"--listen", "0.0.0.0:0", "/bin/sh"}, 1, "0.0.0.0:0 can be reached beyond this machine"},
      {{"--listen", "127.0.0.1:0", "--listen", "[::]:0", "/bin/sh"}, 1, "give --public"},
      {{"--door", "/nonexistent", "/bin/sh"}, 1, "cannot read /nonexistent/KW.CFG"},
      {{"--inetd", "--door", "/nonexistent", "/bin/sh"},
       1,
       "--inetd: standard input is not a connected stream socket"},
      {{"--callers", "31", "/bin/sh"}, 2, "--callers takes a number from 1 to 30"},
      {{}, 2, "no door command given"},
  };
  for (const Case& c : cases) {
    // These runs end by themselves, so they need no RunningNode and no port to wait for.
    testsupport::ProgramRun run;
    run.program = program_;
    run.arguments = c.arguments;
    const testsupport::ProgramResult result = testsupport::RunToEnd(run);
    // Checked apart from the code, so that a death by signal is told from a refusal.
    EXPECT_TRUE(result.exited) << c.says << ": " << result.Describe();
    EXPECT_EQ(result.exitCode, c.exitCode) << result.Describe();
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.Describe();
  }
  testsupport::ProgramRun help;
  help.program = program_;
  help.arguments = {"--help"};
  const testsupport::ProgramResult shown = testsupport::RunToEnd(help);
  EXPECT_EQ(shown.exitCode, 0) << shown.Describe();
  // The full output must match, so a stray log line beside the usage text would fail.
  EXPECT_EQ(shown.output, tools::UsageText());
  help.arguments = {"--version"};
  const testsupport::ProgramResult version = testsupport::RunToEnd(help);
  EXPECT_EQ(version.exitCode, 0) << version.Describe();
  EXPECT_EQ(version.output, tools::VersionText());
}

}  // namespace
}  // namespace kw
