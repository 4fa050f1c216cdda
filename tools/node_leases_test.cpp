#include "tools/node_leases.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testsupport/temp_dir.h"

namespace kw::tools {
namespace {

// Takes a node, expecting `node` (0: none) and no error.
void ExpectTake(NodePool& pool, int node, std::vector<NodeLease>* held = nullptr) {
  std::string error;
  const std::optional<NodeLease> lease = pool.Take(error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(lease.has_value(), node != 0) << "expected node " << node;
  if (!lease) return;
  EXPECT_EQ(lease->node, node);
  if (held != nullptr) held->push_back(*lease);
}

TEST(NodePoolTest, WithoutALeaseFileEachProcessHasItsOwnNodes) {
  NodePool first({1, 2, 3}, 2, "");
  NodePool second({1, 2, 3}, 2, "");
  ExpectTake(first, 1);
  ExpectTake(first, 2);
  ExpectTake(first, 0);  // two at once
  ExpectTake(second, 1);
  EXPECT_EQ(first.capacity(), 2);
  first.Release(1);
  ExpectTake(first, 1);
  EXPECT_EQ(first.busyCount(), 2);
}

TEST(NodePoolTest, FrontEndsOnOneBoardNeverShareANodeAndALeaseEndsWithItsLastHolder) {
  testsupport::TempDir door;
  NodePool first({1, 2, 4}, 3, door.path().string());
  NodePool second({1, 2, 4}, 3, door.path().string());
  EXPECT_EQ(first.leasePath(), door / kLeaseFileName);
  std::vector<NodeLease> firsts, seconds;
  ExpectTake(first, 1, &firsts);
  ExpectTake(second, 2, &seconds);
  ExpectTake(first, 4, &firsts);
  ExpectTake(second, 0);
  ExpectTake(first, 0);

  // The call's process holds the lease after the front end let go of it:
  // node 1 stays taken until that process has ended.
  const pid_t call = fork();
  if (call == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(call, 0);
  close(firsts[0].fd);
  first.Release(1);
  ExpectTake(second, 0);
  kill(call, SIGKILL);
  int status = 0;
  waitpid(call, &status, 0);
  ExpectTake(second, 1, &seconds);

  // A node another holds is skipped, the next one tried.
  close(firsts[1].fd);
  first.Release(4);
  ExpectTake(first, 4, &firsts);
  for (const NodeLease& lease : seconds) close(lease.fd);
  close(firsts.back().fd);
}

TEST(NodePoolTest, ALeaseFileThatCannotBeOpenedIsNamed) {
  testsupport::TempDir door;
  // A link in its place is not followed: the lease file is the board's own.
  std::filesystem::create_symlink(door / "elsewhere", door / kLeaseFileName);
  NodePool pool({1}, 1, door.path().string());
  std::string error;
  EXPECT_FALSE(pool.Take(error));
  EXPECT_EQ(error.rfind("cannot open the lease file " + door / kLeaseFileName + ": ", 0), 0u)
      << error;
  EXPECT_EQ(pool.busyCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(door / "elsewhere"));
  std::filesystem::remove(door / kLeaseFileName);

  if (geteuid() == 0) return;  // root opens any file
  chmod(door.path().c_str(), 0500);
  EXPECT_FALSE(pool.Take(error));
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  chmod(door.path().c_str(), 0700);
}

}  // namespace
}  // namespace kw::tools
