// Several nodes at once: door runs for different callers started together
// share KW.USR, KW.IDX and USERS.DAT through their locks and retries, and no
// record is lost or mixed up.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/coding.h"
#include "common/name_key.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/missing_program.h"
#include "testsupport/platform/hosted/queued_holder.h"

namespace kw {
namespace {

using testsupport::DoorInstall;
using testsupport::HolderUntilQueued;
using testsupport::MakeBbsUser;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::RunProgram;
using testsupport::RunToEnd;

TEST(MultiNodeE2eTest, NodesRunningAtOnceKeepEveryRecord) {
  DoorInstall bbs;
  if (!bbs.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
  DoorConfig config = DoorInstall::BaseConfig();
  config.pointsPerUploadedFile = 10;
  config.downloadAccessPoints = 100;
  bbs.WriteConfig(config);

  const std::vector<std::string> names = {"Anne", "Bjorn", "Cecilie", "Dag", "Eva", "Finn"};
  std::vector<BbsUser> users = {MakeBbsUser("Sysop")};
  for (size_t i = 0; i < names.size(); ++i) {
    BbsUser user = MakeBbsUser(names[i]);
    user.setFilesUploaded(i % 2 == 0 ? 20 : 2);  // every other caller has enough points
    users.push_back(user);
  }
  bbs.WriteUsers(users);
  bbs.CreateEmptyDoorFiles();

  std::vector<ProgramResult> results(names.size());
  std::vector<std::thread> nodes;
  for (size_t i = 0; i < names.size(); ++i) {
    nodes.emplace_back([&, i] {
      results[i] =
          RunProgram(bbs.Run({"L", std::to_string(i + 1), std::to_string(i + 1), "0", names[i]}));
    });
  }
  for (std::thread& node : nodes) node.join();
  for (const ProgramResult& result : results) {
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.Describe();
  }

  // One door record per caller, in whatever order they came, each with its key.
  const std::string records = bbs.Bytes("KW.USR");
  const std::string keys = bbs.Bytes("KW.IDX");
  ASSERT_EQ(records.size(), 96 * names.size());
  ASSERT_EQ(keys.size(), 2 * names.size());
  std::vector<std::string> stored;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string name = records.substr(96 * k + 1, static_cast<uint8_t>(records[96 * k]));
    stored.push_back(name);
    const std::span<const uint8_t> key(reinterpret_cast<const uint8_t*>(keys.data()) + 2 * k, 2);
    EXPECT_EQ(DecodeFixed16(key, 0), ComputeNameKey(name)) << name;
  }
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"ANNE", "BJORN", "CECILIE", "DAG", "EVA", "FINN"}));

  // Every caller's access is set in their own USERS.DAT record.
  const std::vector<BbsUser> after = bbs.Users();
  ASSERT_EQ(after.size(), users.size());
  for (size_t i = 1; i < after.size(); ++i) {
    EXPECT_EQ(after[i].userName(), names[i - 1]);
    EXPECT_EQ(after[i].HasFlag(afDownload), (i - 1) % 2 == 0) << names[i - 1];
  }
}

// A node holds KW.USR as the door starts with a key already typed: the door
// waits on the file itself (the holder sees it queued for the lock, and only
// then lets go), takes it the moment it is free, and the key is still there
// for the first prompt, which it answers by leaving. A key taken while
// waiting would leave the prompt without one, and the run would end with
// the keys (exit 1).
TEST(MultiNodeE2eTest, AHeldFileIsWaitedOutAndTheWaitingKeyKept) {
  DoorInstall bbs;
  if (!bbs.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
  bbs.WriteConfig(DoorInstall::BaseConfig());
  bbs.WriteUsers({MakeBbsUser("Sysop"), MakeBbsUser("Kari Nordmann")});
  bbs.CreateEmptyDoorFiles();

  HolderUntilQueued holder(bbs.DoorFile("KW.USR"), true, [] {});
  ASSERT_TRUE(holder.held());
  ProgramRun run = bbs.Run({"R", "1", "1", "0", "Kari Nordmann"});
  run.keys = "q";
  const ProgramResult result = RunToEnd(run);

  EXPECT_EQ(holder.Finish(), 0) << "the door waited for the lock, queued in the kernel";
  EXPECT_TRUE(result.exited && result.exitCode == 0) << result.Describe();
  // The first prompt takes the key before its countdown moves, and echoes it.
  EXPECT_NE(result.output.find("to leave Kestrowa now (60): \b\b\b\b\b60): Q"), std::string::npos)
      << result.Describe();
  EXPECT_EQ(bbs.Bytes("KW.USR").size(), 96u) << "the caller's record, made once the file was free";
}

}  // namespace
}  // namespace kw
