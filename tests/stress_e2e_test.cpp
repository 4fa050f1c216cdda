// A busy board end to end: many nodes run the built door at once against one
// BBS directory - log-on, upload and download runs (some on the caller's
// line with keys typed ahead), a new caller met by several nodes at once,
// administrators editing, freezing and giving points in the user editor
// while the edited user's runs go on, callers looking at the menu, UPGRADE
// and UPSTAT between them - and afterwards every file is checked against
// what was done. KW_STRESS_NODES, KW_STRESS_RUNS (runs per node) and
// KW_STRESS_SEED make it larger; scripts/stress.sh does. KW_STRESS_DIRS, a
// colon-separated list of mounts of one shared volume, puts the board on the
// first and runs node k through mount k modulo their count, as nodes on
// several hosts would (scripts/cluster.sh).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <latch>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport/dialogue.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/door/stress_check.h"
#include "testsupport/door/stress_scenario.h"
#include "testsupport/missing_program.h"

namespace kw::stress {
namespace {

using testsupport::Dialogue;
using testsupport::DoorInstall;
using testsupport::ProgramPeer;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::Step;

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// The mounts of KW_STRESS_DIRS; empty for a board in the temporary directory.
std::vector<std::filesystem::path> Mounts() {
  std::vector<std::filesystem::path> mounts;
  const char* value = std::getenv("KW_STRESS_DIRS");
  std::string_view rest = value != nullptr ? value : "";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view one = rest.substr(0, colon);
    if (!one.empty()) mounts.emplace_back(one);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return mounts;
}

// The client's kernel may keep pages another mount has since rewritten; the
// check must read what the volume holds.
void DropCachedPages(const std::filesystem::path& directory) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    const int descriptor = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) continue;
    posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    close(descriptor);
  }
}

// How long an edit waits at the status question for the runs it races.
constexpr std::chrono::milliseconds kVisitorsHeadStart{40};

// The node table has 30 entries; more nodes share them.
int NodeNumber(int node) { return node % 30 + 1; }

// Answers UPSTAT's path questions. While a door run holds USERS.DAT, UPSTAT
// cannot open it and asks again: the answer then comes after a short pause,
// as a SysOp would try again, up to a limit.
class UpstatAnswers {
 public:
  explicit UpstatAnswers(std::string directory) : directory_(std::move(directory)) {}

  testsupport::Responder responder() {
    return [this](ProgramPeer& peer, std::string_view) { Answer(peer); };
  }
  int attempts() const { return attempts_; }

 private:
  static constexpr std::string_view kUsersPrompt = "Path to the USERS.DAT file: ";
  static constexpr std::string_view kFildirPrompt = "Path to the FILDIR file   : ";
  static constexpr int kMostAttempts = 400;

  void Answer(ProgramPeer& peer) {
    for (;;) {
      const size_t users = peer.received().find(kUsersPrompt, from_);
      const size_t fildir = peer.received().find(kFildirPrompt, from_);
      if (users == std::string::npos && fildir == std::string::npos) return;
      if (users < fildir) {
        from_ = users + kUsersPrompt.size();
        if (attempts_++ >= kMostAttempts) {
          peer.HangUp();
          return;
        }
        if (attempts_ > 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        peer.Send(directory_ + "\r");
      } else {
        from_ = fildir + kFildirPrompt.size();
        peer.Send("\r");  // the default: the USERS.DAT answer
      }
    }
  }

  std::string directory_;
  size_t from_ = 0;
  int attempts_ = 0;
};

std::vector<Step> EditSteps(const Task& task, const std::string& name) {
  std::vector<Step> steps = {{"Hit [", "O"},
                             {"Select function [", "E"},
                             {"Enter name of user to edit (blank = exit): ", name + "\r"}};
  for (const Gift& gift : task.gifts) {
    steps.push_back({"Give extra points to this user [", "Y"});
    steps.push_back({"or enter a blank line to exit:", gift.text + "\r"});
    steps.push_back({"Enter the number of points to give: ", std::to_string(gift.points) + "\r"});
    steps.push_back({"Saved! Hit any key to exit", " "});
  }
  steps.push_back({"Give extra points to this user [", "N"});
  steps.push_back({"Is this user a Kestrowan administrator [", "N"});
  steps.push_back({"Enter user status [", task.freeze ? "F" : "N"});
  steps.push_back({"Does the user have access rule immunity [", task.immune ? "Y" : "N"});
  if (task.immune) steps.push_back({"to expire rule immunity (000000 = never): ", "\r"});
  if (task.freeze) steps.push_back({"to expire the frozen status (000000 = never): ", "\r"});
  steps.push_back({"That's all I need to know", " "});
  steps.push_back({"Select function [", "Q"});
  return steps;
}

// Set once, waited for by any number.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Runs ended by SIGKILL at a random moment, as a crash or a lost machine
// ends them: one in `oneIn` runs (0: none), at up to `latest` after the
// start. UPSTAT is left alone: it is run by hand while the board is quiet,
// and an update cut off leaves the totals half written by design.
struct Kills {
  int oneIn = 0;
  std::chrono::microseconds latest{0};
  uint32_t seed = 0;
};

class Board {
 public:
  Board(DoorInstall& bbs, std::vector<std::filesystem::path> mounts, Population& population,
        std::vector<Event> events, int nodes, Kills kills = {})
      : bbs_(bbs),
        mounts_(std::move(mounts)),
        population_(population),
        events_(std::move(events)),
        nodes_(nodes),
        kills_(kills),
        userLocks_(population.callers.size()),
        uncertain_(population.callers.size(), false),
        served_(population.callers.size(), false) {
    for (const Event& event : events_) {
      latches_.push_back(
          std::make_unique<std::latch>(static_cast<std::ptrdiff_t>(event.nodes.size())));
      editsReached_.push_back(std::make_unique<Signal>());
    }
  }

  void Run() {
    std::vector<std::thread> threads;
    for (int node = 0; node < nodes_; ++node) threads.emplace_back([this, node] { RunNode(node); });
    for (std::thread& thread : threads) thread.join();
  }

  const std::vector<std::string>& failures() const { return failures_; }
  const std::vector<bool>& uncertain() const { return uncertain_; }
  // Callers a run was made for that ended whole; a caller new to the door
  // whose every run was killed may or may not have its record.
  const std::vector<bool>& served() const { return served_; }
  int killed() const { return killed_; }
  const std::array<int, kTaskKindCount>& counts() const { return counts_; }
  bool upgraded() const { return counts_[tkUpgrade] > 0; }
  bool upstatRan() const { return upstatDone_ > 0; }
  int upstatRetries() const { return upstatRetries_; }

 private:
  void RunNode(int node) {
    std::mt19937 rng(kills_.seed + static_cast<uint32_t>(node));
    for (size_t e = 0; e < events_.size(); ++e) {
      const Event& event = events_[e];
      for (size_t slot = 0; slot < event.nodes.size(); ++slot) {
        if (event.nodes[slot] != node) continue;
        latches_[e]->arrive_and_wait();
        Signal* editReached = event.visitsAwaitEdit ? editsReached_[e].get() : nullptr;
        for (const Task& task : event.tasks[slot]) {
          if (editReached != nullptr && task.kind != tkEdit) editReached->Wait();
          RunTask(node, task, editReached, KillAfter(rng, task));
        }
      }
    }
  }

  std::chrono::microseconds KillAfter(std::mt19937& rng, const Task& task) const {
    if (kills_.oneIn <= 0 || task.kind == tkUpstat) return std::chrono::microseconds(0);
    if (std::uniform_int_distribution<int>(1, kills_.oneIn)(rng) != 1) {
      return std::chrono::microseconds(0);
    }
    return std::chrono::microseconds(
        std::uniform_int_distribution<int64_t>(1, kills_.latest.count())(rng));
  }

  // `editReached`: set when the edit of a raced event reaches the status
  // question (or ends); null for the other events. `killAfter`: above 0,
  // the run is killed then, if still going.
  void RunTask(int node, const Task& task, Signal* editReached,
               std::chrono::microseconds killAfter) {
    std::string failure;
    bool killed = false;
    if (task.kind == tkEdit) {
      std::lock_guard<std::mutex> edited(userLocks_[static_cast<size_t>(task.user)]);
      failure = Edit(node, task, editReached, killAfter, killed);
      if (editReached != nullptr) editReached->Set();
      Caller& caller = population_.callers[static_cast<size_t>(task.user)];
      if (killed) {
        std::lock_guard<std::mutex> lock(mutex_);
        uncertain_[static_cast<size_t>(task.user)] = true;
      } else if (failure.empty()) {
        caller.door.isFrozen = task.freeze;
        caller.door.followsRules = !task.immune;
        caller.chain.insert(caller.chain.end(), task.gifts.begin(), task.gifts.end());
      } else {
        std::lock_guard<std::mutex> lock(mutex_);
        uncertain_[static_cast<size_t>(task.user)] = true;
      }
    } else {
      failure = Other(node, task, killAfter, killed);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[task.kind];
    if (killed) {
      ++killed_;
      return;
    }
    if (task.user >= 0) served_[static_cast<size_t>(task.user)] = true;
    if (task.kind == tkEdit) served_[static_cast<size_t>(task.admin)] = true;
    if (!failure.empty()) {
      failures_.push_back(
          std::string(kTaskKindNames[task.kind]) + " on node " + std::to_string(NodeNumber(node)) +
          (task.user >= 0 ? " for user " + std::to_string(task.user) : "") + ": " + failure);
    }
  }

  // `path`, a path of the board, as node `node` reaches it.
  std::string Through(int node, const std::filesystem::path& path) const {
    if (mounts_.size() < 2) return path.string();
    const std::filesystem::path& mount = mounts_[static_cast<size_t>(node) % mounts_.size()];
    return (mount / path.lexically_relative(mounts_.front())).string();
  }

  ProgramRun NodeRun(int node, std::vector<std::string> arguments) const {
    ProgramRun run = bbs_.Run(std::move(arguments));
    run.program = Through(node, run.program);
    for (auto& [name, value] : run.environment) {
      if (name == "KESTROWA_DRIVE_C") value = Through(node, value);
    }
    return run;
  }

  ProgramRun DoorRun(int node, const std::string& mode, int user, bool remote) const {
    const Caller& caller = population_.callers[static_cast<size_t>(user)];
    std::vector<std::string> arguments = {mode, std::to_string(user),
                                          std::to_string(NodeNumber(node)), remote ? "2400" : "0",
                                          caller.bbs.userName()};
    if (mode == "U" || mode == "D") arguments.push_back("FILE" + std::to_string(user) + ".ZIP");
    ProgramRun run = NodeRun(node, arguments);
    run.callerLine = remote;
    run.timeLimit = std::chrono::milliseconds(60000);
    return run;
  }

  static std::string Tail(const std::string& text) {
    return text.substr(text.size() > 200 ? text.size() - 200 : 0);
  }

  static std::string Ended(const ProgramResult& result, std::string_view wanted,
                           const std::string& where) {
    if (!result.exited || result.exitCode != 0) return result.Describe();
    if (where.find(wanted) == std::string::npos) {
      return "no \"" + std::string(wanted) + "\": " + result.Describe();
    }
    return "";
  }

  std::string Edit(int node, const Task& task, Signal* editReached,
                   std::chrono::microseconds killAfter, bool& killed) {
    const std::string name = population_.callers[static_cast<size_t>(task.user)].bbs.userName();
    Dialogue dialogue(EditSteps(task, name));
    ProgramRun run = DoorRun(node, "R", task.admin, true);
    // At the status question the other nodes' runs for the user start; the
    // answer waits a moment, so that they are under way when it is written.
    bool reached = false;
    run.onCallerReceives = [&, answer = dialogue.responder()](ProgramPeer& peer,
                                                              std::string_view chunk) {
      if (editReached != nullptr && !reached &&
          peer.received().find("Enter user status [") != std::string::npos) {
        reached = true;
        editReached->Set();
        std::this_thread::sleep_for(kVisitorsHeadStart);
      }
      answer(peer, chunk);
    };
    run.killAfter = killAfter;
    const ProgramResult result = testsupport::RunProgram(run);
    killed = result.killed;
    if (!dialogue.finished()) {
      return dialogue.Waiting(result.callerReceived) + "; " + result.Describe();
    }
    return Ended(result, "", result.callerReceived);
  }

  std::string Other(int node, const Task& task, std::chrono::microseconds killAfter, bool& killed) {
    const auto runKillable = [&](ProgramRun program) {
      program.killAfter = killAfter;
      ProgramResult result = testsupport::RunProgram(program);
      killed = result.killed;
      return result;
    };
    switch (task.kind) {
      case tkLogon:
      case tkUpload:
      case tkDownload: {
        const char* mode = task.kind == tkLogon ? "L" : task.kind == tkUpload ? "U" : "D";
        ProgramRun program = DoorRun(node, mode, task.user, task.remote);
        if (task.remote) program.callerSends = "ok\r";  // typed while the door works
        const ProgramResult result = runKillable(program);
        const std::string failure = Ended(result, " file system points",
                                          task.remote ? result.callerReceived : result.output);
        if (failure.empty() || !task.remote) return failure;
        return "on the line, which got \"" + Shown(Tail(result.callerReceived)) + "\"; " + failure;
      }
      case tkView: {
        Dialogue dialogue({{"Hit [", "O"}, {"Select function [", "Q"}});
        ProgramRun program = DoorRun(node, "R", task.user, true);
        program.onCallerReceives = dialogue.responder();
        const ProgramResult result = runKillable(program);
        if (!dialogue.finished()) return dialogue.Waiting(result.callerReceived);
        return Ended(result, "", "");
      }
      case tkUpgrade: {
        ProgramRun program = NodeRun(node, {"UPGRADE"});
        program.timeLimit = std::chrono::milliseconds(60000);
        const ProgramResult result = runKillable(program);
        return Ended(result, "Upgraded users    : ", result.output);
      }
      case tkUpstat: {
        UpstatAnswers answers(Through(node, bbs_.mainDirectory()));
        ProgramRun program;
        program.program = testsupport::BuiltProgram("upstat");
        program.onOutput = answers.responder();
        program.timeLimit = std::chrono::milliseconds(60000);
        const ProgramResult result = testsupport::RunProgram(program);
        const std::string failure =
            Ended(result, "Update completed (wasn't that fast?)!", result.output);
        std::lock_guard<std::mutex> lock(mutex_);
        upstatRetries_ += answers.attempts() - 1;
        if (failure.empty()) ++upstatDone_;
        return failure;
      }
      case tkReport: {
        // Waits its turn for what the nodes hold, like a node, and reads
        // the board whole; the files it read are checked with the rest at
        // the end, as it may change none of them.
        const std::string page =
            bbs_.doorDirectory() + "/REPORT" + std::to_string(NodeNumber(node)) + ".HTM";
        ProgramRun run = bbs_.Run({"--dir", bbs_.doorDirectory(), "--html", page});
        run.program = testsupport::BuiltProgram("kestrowa-report");
        run.timeLimit = std::chrono::milliseconds(60000);
        const ProgramResult result = testsupport::RunProgram(run);
        if (!result.exited || result.exitCode != 0) return result.Describe();
        if (testsupport::ReadFileBytes(page).find(" callers &middot; ") == std::string::npos) {
          return "no page in " + page;
        }
        return "";
      }
      case tkEdit:
        break;
    }
    return "unknown task";
  }

  DoorInstall& bbs_;
  const std::vector<std::filesystem::path> mounts_;
  Population& population_;
  const std::vector<Event> events_;
  const int nodes_;
  const Kills kills_;
  std::vector<std::unique_ptr<std::latch>> latches_;
  std::vector<std::unique_ptr<Signal>> editsReached_;
  std::vector<std::mutex> userLocks_;  // one edit of a user at a time

  std::mutex mutex_;  // guards what follows
  std::vector<bool> uncertain_;
  std::vector<bool> served_;
  int killed_ = 0;
  std::vector<std::string> failures_;
  std::array<int, kTaskKindCount> counts_{};
  int upstatDone_ = 0;
  int upstatRetries_ = 0;
};

DoorConfig StressConfig(int nodes) {
  DoorConfig config = DoorInstall::BaseConfig();
  config.nodeCount = static_cast<uint8_t>(std::min(nodes, 30));
  config.nodeComPort.Fill("1");
  config.resumeRequired = true;
  config.addressRequired = true;
  config.minMessagesWritten = 2;
  config.pointsPerUploadedFile = 10;
  config.pointsPer10UploadedKb = 1;
  config.pointsPerDownloadedFile = -2;
  config.pointsPerMessageWritten = 3;
  config.pointsPer10Logons = 5;
  config.downloadAccessPoints = 100;
  config.openAccessPoints = 250;
  const int16_t bbsMinutes[] = {30, 45, 60, 90}, bbsPoints[] = {0, 100, 300, 600};
  const int16_t fileMinutes[] = {10, 20, 40, 60}, filePoints[] = {0, 50, 200, 500};
  for (int step = 1; step <= 4; ++step) {
    config.bbsTimeMinutes[step] = bbsMinutes[step - 1];
    config.bbsTimePoints[step] = bbsPoints[step - 1];
    config.fileTimeMinutes[step] = fileMinutes[step - 1];
    config.fileTimePoints[step] = filePoints[step - 1];
  }
  return config;
}

// The whole stress run: the plan for `nodes` x `runsPerNode` runs from
// `seed`, run with `kills`, then every file checked.
void RunBusyBoard(int nodes, int runsPerNode, uint32_t seed, Kills kills) {
  const std::vector<std::filesystem::path> mounts = Mounts();
  std::unique_ptr<DoorInstall> made =
      mounts.empty() ? std::make_unique<DoorInstall>() : std::make_unique<DoorInstall>(mounts[0]);
  DoorInstall& bbs = *made;
  if (!bbs.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
  if (testsupport::BuiltProgram("upstat").empty()) KW_SKIP_OR_FAIL_MISSING("upstat is not built");
  std::mt19937 rng(seed);

  const int known = std::max(12, 3 * nodes);
  const int fresh = std::max(4, nodes * runsPerNode / 25);
  Population population = MakePopulation(rng, known, fresh);
  std::vector<Event> events = PlanMaker(rng, population, nodes, runsPerNode).Make();
  const DoorFileBytes start = StartingDoorFiles(population, rng);

  bbs.WriteConfig(StressConfig(nodes));
  std::vector<BbsUser> users;
  for (const Caller& caller : population.callers) users.push_back(caller.bbs);
  bbs.WriteUsers(users);
  testsupport::WriteFildir(bbs.mainDirectory(), population.fildir);
  testsupport::WriteFileBytes(bbs.DoorFile("KW.USR"), start.users);
  testsupport::WriteFileBytes(bbs.DoorFile("KW.IDX"), start.index);
  testsupport::WriteFileBytes(bbs.DoorFile("KW.CMT"), start.comments);

  kills.seed = seed;
  Board board(bbs, mounts, population, std::move(events), nodes, kills);
  const auto began = std::chrono::steady_clock::now();
  board.Run();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  if (!mounts.empty()) DropCachedPages(bbs.dir().path());
  CheckReport report;
  CheckDoorFiles(population, board.uncertain(), board.upgraded(),
                 {bbs.Bytes("KW.USR"), bbs.Bytes("KW.IDX"), bbs.Bytes("KW.CMT")}, report,
                 &board.served());
  CheckBbsUsers(population, bbs.Users(), board.upstatRan(), report);
  if (std::filesystem::exists(bbs.DoorFile("KW.LOG"))) {
    CheckActivityLog(bbs.Bytes("KW.LOG"), report);
  }

  int runs = 0;
  std::string kinds;
  for (int kind = 0; kind < kTaskKindCount; ++kind) {
    runs += board.counts()[static_cast<size_t>(kind)];
    kinds += std::string(kind == 0 ? "" : ", ") + kTaskKindNames[kind] + " " +
             std::to_string(board.counts()[static_cast<size_t>(kind)]);
  }
  std::printf(
      "stress: %d nodes x %d runs, seed %u: %d runs in %.1f s (%s; %d UPSTAT retries; %d "
      "killed)\n"
      "stress: %zu runs failed, %zu file faults; checked %zu KW.USR records and keys, %zu "
      "comments, %zu USERS.DAT records\n",
      nodes, runsPerNode, seed, runs, seconds, kinds.c_str(), board.upstatRetries(), board.killed(),
      board.failures().size(), report.faults.size(), report.doorRecords, report.comments,
      report.bbsRecords);
  std::fflush(stdout);

  constexpr size_t kShown = 20;
  EXPECT_EQ(runs, nodes * runsPerNode);
  EXPECT_EQ(board.failures().size(), 0u) << "runs that failed (the first are shown)";
  for (size_t k = 0; k < board.failures().size() && k < kShown; ++k) {
    ADD_FAILURE() << board.failures()[k];
  }
  for (size_t k = 0; k < report.faults.size() && k < kShown; ++k) ADD_FAILURE() << report.faults[k];
  EXPECT_EQ(report.faults.size(), 0u) << "faults in the files (the first are shown)";
  if (kills.oneIn > 0) {
    EXPECT_GT(board.killed(), 0) << "no run was still going when its kill came";
  }
}

TEST(StressE2eTest, ABusyBoardKeepsEveryRecordFreezeAndGift) {
  RunBusyBoard(std::max(1, Setting("KW_STRESS_NODES", 8)),
               std::max(1, Setting("KW_STRESS_RUNS", 40)),
               static_cast<uint32_t>(Setting("KW_STRESS_SEED", 13)), Kills{});
}

// Runs killed at random moments - mid-read, mid-write, holding a file -
// leave every file whole and sound: the records, keys, chains and log lines
// that are there pass every check; only what the killed runs would have
// done may be missing. KW_STRESS_KILL_ONE_IN sets how many are killed.
TEST(StressE2eTest, RunsKilledAtRandomMomentsLeaveEveryFileSound) {
  Kills kills;
  kills.oneIn = std::max(1, Setting("KW_STRESS_KILL_ONE_IN", 2));
  kills.latest = std::chrono::microseconds(Setting("KW_STRESS_KILL_LATEST_US", 6000));
  RunBusyBoard(std::max(1, Setting("KW_STRESS_NODES", 8)),
               std::max(1, Setting("KW_STRESS_RUNS", 100)),
               static_cast<uint32_t>(Setting("KW_STRESS_SEED", 17)), kills);
}

}  // namespace
}  // namespace kw::stress
