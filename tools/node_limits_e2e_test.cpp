// kestrowa-node end to end where callers press on it: two front ends on one
// board, the calls one address may have, a turned-away caller who never
// stops sending, and a flood of connections. Through all of it a caller who
// behaves must be served at once, and the tool must keep no zombie and no
// descriptor or memory it did not have before. The door is a shell script.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/config/door_config.h"
#include "testsupport/missing_program.h"
#include "testsupport/program_run.h"
#include "testsupport/temp_dir.h"
#include "tools/node_e2e_test_fixture.h"
#include "tools/node_front_end.h"
#include "tools/node_leases.h"

namespace kw {
namespace {

using namespace std::chrono_literals;
using testsupport::NodeCaller;
using testsupport::RunningNode;

// The "door": names its node and character set, says ready, then echoes
// lines until "bye" or the caller hangs up.
constexpr const char* kScript = R"(
fd=${KESTROWA_LINE#fd:}; fd=${fd%:telnet}
printf 'node %s charset %s\n' "$1" "$KESTROWA_CHARSET" >&$fd
echo ready >&$fd
while read -r line <&$fd; do
  [ "$line" = bye ] && exit 0
  echo "echo $line" >&$fd
done
exit 99
)";

// A served caller must be answered within this; the flood and the streamer
// run beside it.
constexpr auto kServedWithin = 1000ms;

std::vector<std::string> Door() { return {"--", "/bin/sh", "-c", kScript, "door", "%O"}; }

// Entries of /proc/PID/<list> (fd: descriptors; task/PID/children: children).
size_t DescriptorCount(pid_t process) {
  size_t count = 0;
  std::error_code ignored;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", ignored)) {
    ++count;
  }
  return count;
}

std::string Children(pid_t process) {
  const std::string self = std::to_string(process);
  std::ifstream in("/proc/" + self + "/task/" + self + "/children");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t ChildCount(pid_t process) {
  std::istringstream words(Children(process));
  size_t count = 0;
  for (std::string word; words >> word;) ++count;
  return count;
}

long ResidentKb(pid_t process) {
  std::ifstream in("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class NodeLimitsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = testsupport::BuiltProgram("kestrowa-node");
    if (program_.empty()) KW_SKIP_OR_FAIL_MISSING("kestrowa-node is not built");
  }

  // Dials from `from` and waits for the script's "ready".
  void Call(RunningNode& node, NodeCaller& caller, const char* from = "127.0.0.1",
            std::chrono::milliseconds limit = testsupport::kNodeSafetyLimit) {
    ASSERT_EQ(caller.Dial(node.port(), from), 0);
    if (caller.Await("ready\n", limit)) return;
    node.AwaitLog("\x01", 500ms);  // the log so far, for the message
    FAIL() << "not served: " << caller.received() << "\nlog:\n" << node.log();
  }

  // Waits until the tool holds `descriptors` and has `children` children,
  // none of them ended and not reaped.
  static ::testing::AssertionResult SettlesBack(pid_t process, size_t descriptors,
                                                size_t children) {
    const auto deadline = testsupport::NodeClock::now() + testsupport::kNodeSafetyLimit;
    while (testsupport::NodeClock::now() < deadline) {
      if (DescriptorCount(process) == descriptors && ChildCount(process) == children) {
        return ::testing::AssertionSuccess();
      }
      std::this_thread::sleep_for(20ms);  // polling the tool's state, not passing time
    }
    return ::testing::AssertionFailure()
           << DescriptorCount(process) << " descriptors, " << descriptors
           << " before; children: " << Children(process) << "(" << children << " expected)";
  }

  std::string program_;
};

// A board of three nodes, of which node 3 has no COM port ("0"): the door
// would serve a caller there locally.
void WriteBoard(const testsupport::TempDir& door) {
  DoorConfig config;
  SetConfigDefaults(config);
  config.nodeCount = 3;
  config.nodeComPort[1] = "1";
  config.nodeComPort[2] = "2";
  const ConfigBytes bytes = EncodeConfig(config);
  door.WriteFile("KW.CFG", std::string(bytes.begin(), bytes.end()));
}

TEST_F(NodeLimitsE2eTest, TwoFrontEndsOnOneBoardNeverPutTwoCallsOnOneNode) {
  testsupport::TempDir door;
  WriteBoard(door);

  RunningNode first, second;
  const std::string board = door.path().string();
  std::vector<std::string> arguments = {"--door", board, "--charset", "utf8"};
  std::vector<std::string> door_command = Door();
  arguments.insert(arguments.end(), door_command.begin(), door_command.end());
  ASSERT_TRUE(first.Start(program_, arguments)) << first.log();
  ASSERT_TRUE(
      second.Start(program_, {"--door", board, "--", "/bin/sh", "-c", kScript, "door", "%O"}))
      << second.log();
  EXPECT_NE(first.log().find("node 3 left out: the door would serve it locally"), std::string::npos)
      << first.log();
  EXPECT_NE(first.log().find("for 2 callers at once"), std::string::npos) << first.log();

  NodeCaller one, two, busyHere, busyThere, later;
  Call(first, one);
  Call(second, two);
  EXPECT_EQ(one.received().rfind("node 1 charset utf8\n", 0), 0u) << one.received();
  EXPECT_EQ(two.received().rfind("node 2 charset auto\n", 0), 0u) << two.received();
  EXPECT_TRUE(first.AwaitLog("node 1: call from 127.0.0.1:")) << first.log();
  EXPECT_TRUE(first.AwaitLog("KESTROWA_CHARSET=utf8\n")) << first.log();

  // Both nodes held, one by each: both front ends turn the next caller away.
  for (auto [node, caller] : {std::pair{&first, &busyHere}, std::pair{&second, &busyThere}}) {
    ASSERT_EQ(caller->Dial(node->port()), 0);
    EXPECT_TRUE(caller->AwaitEnd());
    EXPECT_EQ(caller->received(), tools::BusyLine(2));
  }

  // The first's call ends: its node is free for a caller of the second.
  one.Send("bye\n");
  EXPECT_TRUE(one.AwaitEnd());
  EXPECT_TRUE(first.AwaitLog("node 1: call ended after ")) << first.log();
  Call(second, later);
  EXPECT_EQ(later.received().rfind("node 1 charset auto\n", 0), 0u) << later.received();
  EXPECT_TRUE(std::filesystem::exists(door / tools::kLeaseFileName));
}

// As classic inetd starts it: the caller's socket is standard input, output
// and error. The caller gets the door and nothing of the log.
TEST_F(NodeLimitsE2eTest, AnInetdCallerGetsTheDoorAndNeverTheLog) {
  testsupport::TempDir door;
  WriteBoard(door);
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  std::vector<std::string> words = {program_, "--inetd", "--door", door.path().string()};
  for (const std::string& word : Door()) words.push_back(word);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t tool = fork();
  if (tool == 0) {
    for (int fd : {0, 1, 2}) dup2(ends[1], fd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  NodeCaller caller;
  caller.Take(ends[0]);
  EXPECT_TRUE(caller.Await("ready\n")) << caller.received();
  EXPECT_EQ(caller.received(), "node 1 charset auto\nready\n");
  caller.Send("bye\n");
  EXPECT_TRUE(caller.AwaitEnd());
  EXPECT_EQ(caller.received(), "node 1 charset auto\nready\n");
  int status = 0;
  ASSERT_EQ(waitpid(tool, &status, 0), tool);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(NodeLimitsE2eTest, AnAddressGetsItsShareOfTheCallsAndIsToldWhenItHasThem) {
  RunningNode node;
  std::vector<std::string> arguments = {"--callers", "4", "--per-address", "2"};
  for (const std::string& word : Door()) arguments.push_back(word);
  ASSERT_TRUE(node.Start(program_, arguments)) << node.log();
  NodeCaller first, second, third, elsewhere;
  Call(node, first, "127.0.0.3");
  Call(node, second, "127.0.0.3");
  ASSERT_EQ(third.Dial(node.port(), "127.0.0.3"), 0);
  EXPECT_TRUE(third.AwaitEnd());
  EXPECT_EQ(third.received(), tools::PerAddressLine(2));
  EXPECT_TRUE(node.AwaitLog("turned away: its address has 2 calls already\n")) << node.log();
  Call(node, elsewhere, "127.0.0.1");
  EXPECT_EQ(elsewhere.received().rfind("node 3 ", 0), 0u) << elsewhere.received();
}

// Callers turned away who send without pause, each calling again the
// moment the tool lets it go: every one gets bounded work, so the call that
// ends is reaped and the next caller served at once while they stream. (The
// streamers' addresses have their one call each, so they never get a node.)
TEST_F(NodeLimitsE2eTest, TurnedAwayCallersWhoNeverStopSendingStopNothing) {
  constexpr const char* kStreamers[] = {"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"};
  RunningNode node;
  std::vector<std::string> arguments = {"--callers", "5", "--per-address", "1"};
  for (const std::string& word : Door()) arguments.push_back(word);
  ASSERT_TRUE(node.Start(program_, arguments)) << node.log();
  std::vector<NodeCaller> theirCalls(std::size(kStreamers));
  for (size_t at = 0; at < std::size(kStreamers); ++at) Call(node, theirCalls[at], kStreamers[at]);
  NodeCaller holder, next;
  Call(node, holder);

  std::atomic<bool> stop = false;
  std::atomic<long long> sent = 0;
  std::atomic<int> connections = 0;
  std::vector<std::thread> streams;
  for (const char* from : kStreamers) {
    streams.emplace_back([&, from] {
      const std::string chunk(16384, 'x');
      while (!stop) {
        NodeCaller streamer;
        if (streamer.Dial(node.port(), from) != 0) continue;
        ++connections;
        while (!stop) {
          const ssize_t n = send(streamer.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
          if (n < 0) break;  // let go by the tool: call again
          sent += n;
        }
      }
    });
  }
  while (connections < 8 || sent < (4 << 20)) std::this_thread::yield();

  holder.Send("bye\n");
  EXPECT_TRUE(node.AwaitLog("node 5: call ended after ", kServedWithin)) << node.log();
  Call(node, next, "127.0.0.2", kServedWithin);
  EXPECT_EQ(next.received().rfind("node 5 ", 0), 0u) << next.received();
  next.Send("hello\n");
  EXPECT_TRUE(next.Await("echo hello\n", kServedWithin)) << next.received();
  const int connectionsWhileServed = connections;
  stop = true;
  for (std::thread& stream : streams) stream.join();
  EXPECT_GT(connectionsWhileServed, 8) << sent << " bytes sent";
}

// A few thousand connections from one address that already has its calls:
// each turned away in bounded steps, the log kept short, and a caller from
// elsewhere served at once throughout; afterwards nothing is left over.
TEST_F(NodeLimitsE2eTest, AFloodLeavesACallerServedAndNothingBehind) {
  RunningNode node;
  std::vector<std::string> arguments = {"--public", "--callers", "4"};
  for (const std::string& word : Door()) arguments.push_back(word);
  ASSERT_TRUE(node.Start(program_, arguments)) << node.log();
  NodeCaller held1, held2;
  Call(node, held1, "127.0.0.2");
  Call(node, held2, "127.0.0.2");
  const size_t descriptors = DescriptorCount(node.process());
  const long residentKb = ResidentKb(node.process());

  constexpr int kConnects = 3000;
  constexpr size_t kInFlight = 200;
  std::atomic<int> made = 0;
  std::thread flood([&] {
    std::vector<int> open;
    for (int at = 0; at < kConnects; ++at) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      sockaddr_in source{};
      source.sin_family = AF_INET;
      inet_pton(AF_INET, "127.0.0.2", &source.sin_addr);
      sockaddr_in target{};
      target.sin_family = AF_INET;
      target.sin_port = htons(node.port());
      target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
          (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0 &&
           errno != EINPROGRESS)) {
        close(fd);
        continue;
      }
      open.push_back(fd);
      if (open.size() == kInFlight) {
        for (int held : open) close(held);
        open.clear();
      }
      ++made;
    }
    for (int held : open) close(held);
  });
  while (made < kConnects / 3) std::this_thread::yield();
  NodeCaller welcome;
  Call(node, welcome, "127.0.0.1", kServedWithin);
  flood.join();
  EXPECT_GT(made, kConnects / 2);
  welcome.Send("hello\n");
  EXPECT_TRUE(welcome.Await("echo hello\n", kServedWithin)) << welcome.received();
  welcome.Send("bye\n");
  EXPECT_TRUE(welcome.AwaitEnd());

  EXPECT_TRUE(node.AwaitLog("turned away: its address has 2 calls already\n")) << node.log();
  EXPECT_TRUE(node.AwaitLog(" not logged one by one\n")) << node.log();
  EXPECT_TRUE(SettlesBack(node.process(), descriptors, 2));
  EXPECT_LT(ResidentKb(node.process()), residentKb + 4096);
  held1.Send("bye\n");
  held2.Send("bye\n");
  EXPECT_TRUE(SettlesBack(node.process(), descriptors, 0));
}

}  // namespace
}  // namespace kw
