// The busy board of the stress test: who is in USERS.DAT and the door's
// files at the start, and the plan of what every node runs. Test use only.
//
// The plan is a list of events in one global order. An event gives each of
// its nodes a few runs; the nodes of an event with more than one start them
// together (the runner meets them at a latch), which is how a new caller is
// met by several nodes at once and how log-on runs for a user go on while an
// administrator edits that user. Each node takes its events in the global
// order, so every meeting is reached by all its nodes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/bbs_user.h"
#include "common/cp865.h"
#include "common/text.h"
#include "door/store/door_user.h"
#include "testsupport/mbbs_fixture.h"

namespace kw::stress {

enum TaskKind : uint8_t {
  tkLogon,
  tkUpload,
  tkDownload,
  tkView,  // an ordinary caller's interactive run: options, then quit
  tkEdit,  // an administrator's interactive run through the user editor
  tkUpgrade,
  tkUpstat,
  tkReport,  // the SysOp's kestrowa-report, beside the nodes
};
inline constexpr int kTaskKindCount = 8;
inline constexpr const char* kTaskKindNames[kTaskKindCount] = {
    "log-on", "upload", "download", "view", "edit", "UPGRADE", "UPSTAT", "report"};

struct Gift {
  std::string text;
  int32_t points = 0;
  bool operator==(const Gift&) const = default;
};

struct Task {
  TaskKind kind = tkLogon;
  int user = -1;            // the caller, or the edited user
  int admin = 0;            // tkEdit: the administrator's user number
  bool remote = false;      // log-on/upload/download on the caller's line, keys typed ahead
  std::vector<Gift> gifts;  // tkEdit
  bool freeze = false;      // tkEdit: status F, else N
  bool immune = false;      // tkEdit: rule immunity, never ending
};

struct Event {
  std::vector<int> nodes;                // 0-based node indexes
  std::vector<std::vector<Task>> tasks;  // per node of `nodes`
  // The other nodes' runs start once the event's edit has reached the
  // user's status, so that they are running when the editor writes.
  bool visitsAwaitEdit = false;
};

// One USERS.DAT user and the door's record of it as the test expects it.
struct Caller {
  BbsUser bbs;
  bool hasDoorRecord = false;  // in KW.USR at the start
  bool editable = false;       // an administrator may edit it
  bool met = false;            // the plan runs the door for it or edits it
  DoorUser door;               // at the start, then as the edits leave it
  std::vector<Gift> chain;     // KW.CMT chain: the start's, then the gifts
};

inline constexpr int kSysop = 0;
inline constexpr int kCoSysop = 1;

struct Population {
  std::vector<Caller> callers;  // by user number
  std::vector<testsupport::FildirEntry> fildir;
  std::vector<int> known;  // ordinary callers with a door record
  std::vector<int> fresh;  // ordinary callers the door has not met yet
};

namespace detail {

inline std::string CallerName(int number) {
  static const char* const kFirst[] = {"Anne",  "Bjørn",  "Cecilie", "Dag",     "Eva",  "Finn",
                                       "Gro",   "Harald", "Ingrid",  "Jon",     "Kari", "Lars",
                                       "Mette", "Nils",   "Ola",     "Øystein", "Åse",  "Per"};
  static const char* const kLast[] = {"Berg", "Dahl", "Haug", "Lie", "Moen", "Strand", "Vik"};
  const int first = number % 18;
  const int last = (number / 18) % 7;
  return Utf8ToCp865(std::string(kFirst[first]) + " " + kLast[last] + " " + std::to_string(number));
}

// A caller whose every unnamed byte is random, so a byte the door or UPSTAT
// should pass through but changes shows up.
inline BbsUser RandomBbsUser(std::mt19937& rng, const std::string& name) {
  BbsUser user;
  for (uint8_t& byte : user.bytes()) byte = static_cast<uint8_t>(rng());
  const BbsUser defaults = testsupport::MakeBbsUser(name);
  std::copy_n(defaults.bytes().begin(), 1 + BbsUser::kUserNameCapacity, user.bytes().begin());
  const auto pick = [&](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(rng);
  };
  user.setAddressLength(static_cast<uint8_t>(pick(0, 30)));
  const bool firstDay = pick(0, 9) == 0;
  user.setCallDate1({96, 5, 2});
  user.setCallDate2(firstDay ? std::array<uint8_t, 3>{96, 5, 2} : std::array<uint8_t, 3>{96, 6, 9});
  user.setResumeFlag(static_cast<uint16_t>(pick(0, 3) == 0 ? 0 : 1));
  user.setBbsTimeLimit(static_cast<int16_t>(pick(10, 120)));
  user.setFileTimeLimit(static_cast<int16_t>(pick(5, 60)));
  user.setLogins(pick(0, 400));
  user.setFilesUploaded(pick(0, 40));
  user.setFilesDownloaded(pick(0, 200));
  user.setMessagesWritten(pick(0, 80));
  user.setMessagesRead(pick(0, 2000));
  user.setMessagesDumped(pick(0, 500));
  user.setMinutesUsed(pick(0, 6000));
  user.setBytesDownloaded(pick(0, 20000000));
  user.setBytesUploaded(pick(0, 5000000));
  user.setAnsiEnabled(static_cast<uint8_t>(pick(0, 4) == 0 ? 0 : 1));
  user.setLanguageCode(static_cast<uint8_t>(pick(0, 1) ? 'N' : 'E'));
  user.setAccessFlags(static_cast<uint8_t>(rng() & (0xFFu & ~unsigned{afSysop})));
  return user;
}

}  // namespace detail

// User 0 the SysOp and user 1 a CoSysOp (the administrators), then
// `knownCount` callers with door records and `freshCount` without. Among
// the known: every seventh frozen and every eleventh a door administrator,
// neither ever edited, so their USERS.DAT access must stay as it is; some
// with comment chains, all with random reserved bytes.
inline Population MakePopulation(std::mt19937& rng, int knownCount, int freshCount) {
  Population population;
  const int total = 2 + knownCount + freshCount;
  for (int number = 0; number < total; ++number) {
    Caller caller;
    const std::string name = number == kSysop     ? std::string("Sysop")
                             : number == kCoSysop ? std::string("Kim CoSysop")
                                                  : detail::CallerName(number);
    caller.bbs = number < 2 ? testsupport::MakeBbsUser(name) : detail::RandomBbsUser(rng, name);
    if (number < 2) caller.bbs.setAccessFlags(afSysop);
    caller.door = NewDoorUser(name);
    if (number >= 2 && number < 2 + knownCount) {
      caller.hasDoorRecord = true;
      for (uint8_t& byte : caller.door.reserved) byte = static_cast<uint8_t>(rng());
      caller.door.isFrozen = number % 7 == 0;
      caller.door.isAdministrator = number % 11 == 0;
      caller.editable = !caller.door.isFrozen && !caller.door.isAdministrator;
      caller.door.upgradePoints = number % 5 == 0 ? 40 : 0;
      population.known.push_back(number);
    } else if (number >= 2) {
      caller.editable = true;
      population.fresh.push_back(number);
    }
    population.callers.push_back(caller);
  }
  // Uploads by everybody, some killed or private.
  for (int k = 0; k < 2 * total; ++k) {
    const auto uploader =
        static_cast<int16_t>(std::uniform_int_distribution<int>(0, total - 1)(rng));
    const int32_t size = std::uniform_int_distribution<int32_t>(1, 3000000)(rng);
    const int kind = k % 10;
    population.fildir.push_back(kind == 0   ? testsupport::KilledFile(uploader, size)
                                : kind == 1 ? testsupport::PrivateFile(uploader, size)
                                            : testsupport::CountedFile(uploader, size));
  }
  return population;
}

// What UPSTAT writes into each user's bytesUploaded.
inline std::vector<int32_t> UploadTotals(const Population& population) {
  std::vector<int32_t> totals(population.callers.size(), 0);
  for (const testsupport::FildirEntry& entry : population.fildir) {
    const bool counted = entry.uploaderNumber >= 0 && entry.entryMark != 0 &&
                         (entry.includeWord >= 0 || entry.excludeWord == 0);
    if (counted) totals[static_cast<size_t>(entry.uploaderNumber)] += entry.fileSize;
  }
  return totals;
}

// Gives a few known callers comment chains, their records interleaved, and
// returns the comments in file order with each one's owner.
inline std::vector<std::pair<int, Gift>> StartingComments(Population& population) {
  std::vector<std::pair<int, Gift>> comments;
  for (int round = 0; round < 3; ++round) {
    for (int number : population.known) {
      if (number % 3 != 0 || (round == 2 && number % 2 == 0)) continue;
      const Gift gift{"Earlier gift " + std::to_string(round) + " for " + std::to_string(number),
                      (round + 1) * 10 - number % 40};
      population.callers[static_cast<size_t>(number)].chain.push_back(gift);
      comments.emplace_back(number, gift);
    }
  }
  return comments;
}

// The events for `nodes` nodes of `runsPerNode` runs each.
class PlanMaker {
 public:
  PlanMaker(std::mt19937& rng, Population& population, int nodes, int runsPerNode)
      : rng_(rng), population_(population), left_(static_cast<size_t>(nodes), runsPerNode) {}

  std::vector<Event> Make() {
    std::vector<Event> events;
    size_t fresh = 0;
    while (std::accumulate(left_.begin(), left_.end(), 0) > 0) {
      const int roll = Pick(0, 99);
      const std::vector<int> busy = NodesWithRunsLeft();
      if (roll < 15 && busy.size() >= 2 && fresh < population_.fresh.size()) {
        events.push_back(NewCaller(population_.fresh[fresh++], busy));
      } else if (roll < 35 && busy.size() >= 2) {
        events.push_back(EditUnderLoad(busy));
      } else {
        events.push_back(
            Single(busy[static_cast<size_t>(Pick(0, static_cast<int>(busy.size()) - 1))]));
      }
    }
    return events;
  }

 private:
  int Pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng_); }

  std::vector<int> NodesWithRunsLeft() const {
    std::vector<int> nodes;
    for (size_t n = 0; n < left_.size(); ++n) {
      if (left_[n] > 0) nodes.push_back(static_cast<int>(n));
    }
    return nodes;
  }
  // `count` of `nodes`, the ones with most runs left first.
  std::vector<int> Choose(std::vector<int> nodes, size_t count) {
    std::shuffle(nodes.begin(), nodes.end(), rng_);
    std::stable_sort(nodes.begin(), nodes.end(), [&](int a, int b) {
      return left_[static_cast<size_t>(a)] > left_[static_cast<size_t>(b)];
    });
    nodes.resize(std::min(count, nodes.size()));
    return nodes;
  }
  void Give(Event& event, int node, std::vector<Task> tasks) {
    int& left = left_[static_cast<size_t>(node)];
    if (static_cast<int>(tasks.size()) > left) tasks.resize(static_cast<size_t>(left));
    left -= static_cast<int>(tasks.size());
    for (const Task& task : tasks) Meet(task);
    event.nodes.push_back(node);
    event.tasks.push_back(std::move(tasks));
  }
  void Meet(const Task& task) {
    if (task.user >= 0) population_.callers[static_cast<size_t>(task.user)].met = true;
    if (task.kind == tkEdit) population_.callers[static_cast<size_t>(task.admin)].met = true;
  }

  int AnyCaller() {
    const std::vector<int>& pool = Pick(0, 5) == 0 && !met_.empty() ? met_ : population_.known;
    return pool[static_cast<size_t>(Pick(0, static_cast<int>(pool.size()) - 1))];
  }
  int EditableCaller() {
    for (;;) {
      const int number = AnyCaller();
      if (population_.callers[static_cast<size_t>(number)].editable) return number;
    }
  }
  Task Visit(int user) {
    Task task;
    const int roll = Pick(0, 99);
    task.kind = roll < 50 ? tkLogon : roll < 75 ? tkUpload : tkDownload;
    task.user = user;
    task.remote = Pick(0, 2) == 0;
    return task;
  }
  Task Edit(int user) {
    Task task;
    task.kind = tkEdit;
    task.user = user;
    task.admin = Pick(0, 1) == 0 ? kSysop : kCoSysop;
    const int gifts = Pick(0, 2);
    for (int k = 0; k < gifts; ++k) {
      task.gifts.push_back({"Gift " + std::to_string(++giftCount_), Pick(-300, 900)});
    }
    task.freeze = Pick(0, 1) == 0;
    task.immune = Pick(0, 3) == 0;
    return task;
  }

  // A new caller met by several nodes at once; now and then one of them is
  // an administrator editing the caller.
  Event NewCaller(int user, const std::vector<int>& busy) {
    Event event;
    const std::vector<int> nodes = Choose(busy, static_cast<size_t>(Pick(2, 6)));
    const bool edited = Pick(0, 3) == 0;
    for (size_t k = 0; k < nodes.size(); ++k) {
      Give(event, nodes[k], {edited && k == 0 ? Edit(user) : Visit(user)});
    }
    met_.push_back(user);
    return event;
  }
  // One administrator edits a user while other nodes run the door for that
  // user again and again.
  Event EditUnderLoad(const std::vector<int>& busy) {
    Event event;
    event.visitsAwaitEdit = true;
    const int user = EditableCaller();
    const std::vector<int> nodes = Choose(busy, static_cast<size_t>(Pick(2, 4)));
    Give(event, nodes[0], {Edit(user)});
    for (size_t k = 1; k < nodes.size(); ++k) {
      std::vector<Task> visits;
      for (int n = Pick(2, 4); n > 0; --n) visits.push_back(Visit(user));
      Give(event, nodes[k], visits);
    }
    return event;
  }
  Event Single(int node) {
    Event event;
    const int roll = Pick(0, 99);
    Task task;
    if (roll < 4) {
      task.kind = tkUpgrade;
    } else if (roll < 8) {
      task.kind = tkUpstat;
    } else if (roll < 11) {
      task.kind = tkReport;
    } else if (roll < 16) {
      task.kind = tkView;
      task.user = AnyCaller();
    } else if (roll < 26) {
      task = Edit(EditableCaller());
    } else {
      task = Visit(AnyCaller());
    }
    Give(event, node, {task});
    return event;
  }

  std::mt19937& rng_;
  Population& population_;
  std::vector<int> left_;
  std::vector<int> met_;  // fresh callers already given a meeting
  int giftCount_ = 0;
};

}  // namespace kw::stress
