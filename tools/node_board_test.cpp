/*
 * Checks node selection first on configurations built in memory, then through a real KW.CFG in a
 * temporary directory. BoardWithPorts makes the configuration and Bytes encodes it as the file
 * would hold it. The file test goes through its states in order: missing, readable, locked by a
 * writer, and cut short.
 */
#include "tools/node_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace kw::tools {
namespace {

// ports[0] belongs to node 1. Nodes without an entry keep the default, which the refusal test
// below relies on being no usable port.
DoorConfig BoardWithPorts(int nodes, const std::vector<std::string>& ports) {
  DoorConfig config;
  SetConfigDefaults(config);
  config.nodeCount = static_cast<uint8_t>(nodes);
  for (size_t at = 0; at < ports.size(); ++at) {
    config.nodeComPort[static_cast<int>(at) + 1] = ports[at];
  }
  return config;
}

std::string Bytes(const DoorConfig& config) {
  const ConfigBytes bytes = EncodeConfig(config);
  return std::string(bytes.begin(), bytes.end());
}

TEST(BoardNodesTest, TheNodesAreThoseOfKwCfgThatHaveAComPort) {
  struct Case {
    int nodeCount;
    std::vector<std::string> ports;
    std::vector<int> nodes;
    std::vector<int> local;
  };
  // In the second row port "0" puts node 2 among the local ones, and the fourth port is ignored
  // because nodeCount is 3. Two nodes may share a port.
  const Case cases[] = {
      {3, {"1", "2", "1"}, {1, 2, 3}, {}},
      {3, {"1", "0", "4", "1"}, {1, 3}, {2}},  // node 4 beyond nodeCount
      {1, {"1", "1"}, {1}, {}},
      {2, {"0", "9"}, {2}, {1}},
      {40, std::vector<std::string>(30, "1"), {}, {}},  // cut to the door's 30
  };
  for (const Case& c : cases) {
    BoardNodes board = NodesOfConfig(BoardWithPorts(c.nodeCount, c.ports), "KW.CFG");
    std::vector<int> nodes = c.nodes;
    // The row for 40 leaves `nodes` empty; the expected 1 to 30 are filled in here.
    if (c.nodeCount == 40) {
      for (int node = 1; node <= 30; ++node) nodes.push_back(node);
    }
    EXPECT_EQ(board.error, "") << c.nodeCount;
    EXPECT_EQ(board.nodes, nodes) << c.nodeCount;
    EXPECT_EQ(board.local, c.local) << c.nodeCount;
  }
  EXPECT_EQ(LocalNodesLog(std::vector<int>{2}),
            "node 2 left out: the door would serve it locally (no COM port in KW.CFG)");
  EXPECT_EQ(LocalNodesLog(std::vector<int>{2, 5}),
            "nodes 2, 5 left out: the door would serve them locally (no COM port in KW.CFG)");
}

TEST(BoardNodesTest, ABoardNoCallerCouldUseIsRefusedWithAReason) {
  EXPECT_EQ(NodesOfConfig(BoardWithPorts(0, {"1"}), "/d/KW.CFG").error,
            "/d/KW.CFG gives the board no node");
  const BoardNodes local = NodesOfConfig(BoardWithPorts(3, {}), "/d/KW.CFG");
  EXPECT_TRUE(local.nodes.empty());
  // rfind from position 0 tests for a prefix, leaving the advice at the end of the message free to
  // change.
  EXPECT_EQ(local.error.rfind("/d/KW.CFG gives none of its 3 nodes a COM port", 0), 0u)
      << local.error;
}

TEST(BoardNodesTest, ReadsKwCfgInAnyCaseAndNamesWhatWentWrong) {
  testsupport::TempDir door;
  const std::string directory = door.path().string();
  // With no file to match, the message keeps the name as it was asked for, in upper case.
  EXPECT_NE(ReadBoardNodes(directory).error.find("cannot read " + directory + "/KW.CFG: No such"),
            std::string::npos)
      << ReadBoardNodes(directory).error;

  door.WriteFile("kw.cfg", Bytes(BoardWithPorts(2, {"1", "1"})));
  const BoardNodes board = ReadBoardNodes(directory);
  EXPECT_EQ(board.error, "");
  EXPECT_EQ(board.nodes, (std::vector<int>{1, 2}));

  // CFG writing it holds it whole: not read half-written.
  const int holder = open((door / "kw.cfg").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // flock locks belong to the open file, not the process, so this one conflicts with the separate
  // open inside ReadBoardNodes.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_NE(ReadBoardNodes(directory).error.find("another program holds it"), std::string::npos)
      << ReadBoardNodes(directory).error;
  // Releases the lock, so the next read reaches the length check.
  close(holder);

  // The error names the file as found, in lower case.
  door.WriteFile("kw.cfg", Bytes(BoardWithPorts(2, {"1", "1"})).substr(0, 100));
  EXPECT_EQ(ReadBoardNodes(directory).error,
            directory + "/kw.cfg holds 100 bytes, not the 917 of a configuration");
}

}  // namespace
}  // namespace kw::tools
