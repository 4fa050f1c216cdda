// The activity log end to end: the built door on thirty nodes at once, a log
// that cannot be written, KESTROWA_LOG=off and a log renamed between runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/cp865.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/missing_program.h"

namespace kw {
namespace {

using testsupport::DoorInstall;
using testsupport::MakeBbsUser;
using testsupport::ProgramResult;
using testsupport::RunToEnd;

constexpr int kNodes = 30;

// Ten points an uploaded file; download and open access from 100 points.
DoorConfig AccessRules() {
  DoorConfig config = DoorInstall::BaseConfig();
  config.nodeCount = kNodes;
  config.pointsPerUploadedFile = 10;
  config.downloadAccessPoints = 100;
  config.openAccessPoints = 100;
  return config;
}

// Caller n (1 to kNodes) is user n, with 20 + n uploaded files.
std::string CallerName(int n) { return "Caller " + std::to_string(n) + " Ærlig"; }
int32_t PointsOf(int n) { return 10 * (20 + n); }

void LayOutBoard(const DoorInstall& bbs, int callers) {
  bbs.WriteConfig(AccessRules());
  std::vector<BbsUser> users = {MakeBbsUser("Sysop")};
  for (int n = 1; n <= callers; ++n) {
    BbsUser user = MakeBbsUser(Utf8ToCp865(CallerName(n)));
    user.setFilesUploaded(20 + n);
    users.push_back(user);
  }
  bbs.WriteUsers(users);
  bbs.CreateEmptyDoorFiles();
}

testsupport::ProgramRun LogOn(const DoorInstall& bbs, int n) {
  return bbs.Run({"L", std::to_string(n), std::to_string(n), "0", "X"});
}

// The two lines caller n's log-on run writes, without their timestamps.
std::vector<std::string> LinesOf(int n) {
  const std::string subject =
      "node " + std::to_string(n) + " user " + std::to_string(n) + " \"" + CallerName(n) + "\": ";
  const std::string points = "(" + std::to_string(PointsOf(n)) + " points, 100 needed)";
  return {subject + "download access granted " + points, subject + "open access granted " + points};
}

// "YYYY-MM-DD HH:MM:SS ", then a subject and a change with no control byte.
bool IsWholeLine(std::string_view line) {
  constexpr std::string_view kTimestamp = "0000-00-00 00:00:00 ";
  if (line.size() <= kTimestamp.size()) return false;
  for (size_t i = 0; i < kTimestamp.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (kTimestamp[i] == '0' ? !digit : line[i] != kTimestamp[i]) return false;
  }
  const std::string_view rest = line.substr(kTimestamp.size());
  const bool subject = rest.starts_with("node ") || rest.starts_with("UPGRADE: ");
  const bool printable = std::none_of(rest.begin(), rest.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  return subject && printable && rest.find(": ") != std::string_view::npos;
}

// The file's lines, each checked for the log's form and cut after its
// timestamp.
std::vector<std::string> LoggedLines(const std::string& log) {
  std::vector<std::string> lines;
  EXPECT_TRUE(log.empty() || log.back() == '\n');
  size_t start = 0;
  for (size_t end = log.find('\n'); end != std::string::npos; end = log.find('\n', start)) {
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    if (!IsWholeLine(line)) {
      ADD_FAILURE() << "not a whole line of the log: " << line;
      continue;
    }
    lines.push_back(line.substr(20));
  }
  return lines;
}

TEST(ActivityLogE2eTest, ThirtyNodesAtOnceLeaveEveryLineWhole) {
  DoorInstall bbs;
  if (!bbs.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
  LayOutBoard(bbs, kNodes);

  std::vector<ProgramResult> results(kNodes);
  std::vector<std::thread> nodes;
  for (int n = 1; n <= kNodes; ++n) {
    nodes.emplace_back([&, n] { results[static_cast<size_t>(n - 1)] = RunToEnd(LogOn(bbs, n)); });
  }
  for (std::thread& node : nodes) node.join();
  for (const ProgramResult& result : results) {
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.Describe();
    EXPECT_EQ(result.output.find("Activity log"), std::string::npos) << result.output;
  }

  std::vector<std::string> logged = LoggedLines(bbs.Bytes("KW.LOG"));
  std::vector<std::string> expected;
  for (int n = 1; n <= kNodes; ++n) {
    const std::vector<std::string> lines = LinesOf(n);
    // A run's lines go in one write, so they stand together and in order.
    const auto first = std::find(logged.begin(), logged.end(), lines[0]);
    ASSERT_NE(first, logged.end()) << lines[0];
    ASSERT_NE(first + 1, logged.end());
    EXPECT_EQ(first[1], lines[1]);
    expected.insert(expected.end(), lines.begin(), lines.end());
  }
  std::sort(logged.begin(), logged.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(logged, expected) << "each line once, nothing else";
}

TEST(ActivityLogE2eTest, RunThatCannotWriteTheLogServesAndSaysWhy) {
  DoorInstall bbs;
  if (!bbs.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  LayOutBoard(bbs, 1);
  std::filesystem::create_symlink("/dev/full", bbs.DoorFile("KW.LOG"));  // a full disk

  const ProgramResult result = RunToEnd(LogOn(bbs, 1));
  EXPECT_TRUE(result.exited && result.exitCode == 0) << result.Describe();
  EXPECT_NE(result.output.find("You have a total of 210 file system points"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Activity log KW.LOG: cannot write it (DOS error 29, write "
                               "fault); 2 lines not logged\n"),
            std::string::npos)
      << result.output;
  EXPECT_TRUE(bbs.Users()[1].HasFlag(afDownload)) << "the caller was served";
}

TEST(ActivityLogE2eTest, OffWritesNoLog) {
  DoorInstall bbs;
  if (!bbs.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
  LayOutBoard(bbs, 1);
  testsupport::ProgramRun run = LogOn(bbs, 1);
  run.environment.emplace_back("KESTROWA_LOG", "Off");
  const ProgramResult result = RunToEnd(run);
  EXPECT_TRUE(result.exited && result.exitCode == 0) << result.Describe();
  EXPECT_TRUE(bbs.Users()[1].HasFlag(afDownload));
  EXPECT_FALSE(std::filesystem::exists(bbs.DoorFile("KW.LOG")));
}

// Renamed between runs, as a rotation does: the next run begins a new log and
// leaves the old one as it was.
TEST(ActivityLogE2eTest, RenamedLogIsLeftAndANewOneBegun) {
  DoorInstall bbs;
  if (!bbs.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
  LayOutBoard(bbs, 2);
  EXPECT_EQ(RunToEnd(LogOn(bbs, 1)).exitCode, 0);
  std::filesystem::rename(bbs.DoorFile("KW.LOG"), bbs.DoorFile("KW.LOG.1"));
  const std::string rotated = bbs.Bytes("KW.LOG.1");
  EXPECT_EQ(RunToEnd(LogOn(bbs, 2)).exitCode, 0);
  EXPECT_EQ(bbs.Bytes("KW.LOG.1"), rotated);
  EXPECT_EQ(LoggedLines(rotated), LinesOf(1));
  EXPECT_EQ(LoggedLines(bbs.Bytes("KW.LOG")), LinesOf(2));
}

}  // namespace
}  // namespace kw
