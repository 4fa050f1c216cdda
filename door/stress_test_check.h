// The stress test's files: the door's files as the board starts with them,
// and what must hold of all files once every node has finished. Test use
// only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/bbs_user.h"
#include "common/coding.h"
#include "common/cp865.h"
#include "common/name_key.h"
#include "common/text.h"
#include "door/store/comment_record.h"
#include "door/store/door_user.h"
#include "door/stress_test_scenario.h"

namespace kw::stress {

struct DoorFileBytes {
  std::string users;     // KW.USR
  std::string index;     // KW.IDX
  std::string comments;  // KW.CMT
};

inline std::span<const uint8_t> AsBytes(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// KW.USR and KW.IDX with the known callers in a shuffled order, KW.CMT with
// their starting chains interleaved; sets each chain's firstComment.
inline DoorFileBytes StartingDoorFiles(Population& population, std::mt19937& rng) {
  DoorFileBytes files;
  const std::vector<std::pair<int, Gift>> comments = StartingComments(population);
  std::map<int, int32_t> last;  // owner -> its last comment so far
  for (size_t n = 0; n < comments.size(); ++n) {
    const auto [owner, gift] = comments[n];
    const auto number = static_cast<int32_t>(n);
    files.comments += std::string(kCommentRecordLength, '\0');
    const CommentBytes record = EncodeCommentRecord({gift.text, gift.points, -1});
    files.comments.replace(n * kCommentRecordLength, kCommentRecordLength,
                           reinterpret_cast<const char*>(record.data()), record.size());
    const auto found = last.find(owner);
    if (found == last.end()) {
      population.callers[static_cast<size_t>(owner)].door.firstComment = number;
    } else {
      const size_t link =
          static_cast<size_t>(found->second) * kCommentRecordLength + comment_layout::kNextComment;
      std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(files.comments.data()),
                               files.comments.size());
      EncodeSigned32(bytes, link, number);
    }
    last[owner] = number;
  }
  std::vector<int> order = population.known;
  std::shuffle(order.begin(), order.end(), rng);
  for (int number : order) {
    const DoorUserBytes record =
        EncodeDoorUser(population.callers[static_cast<size_t>(number)].door);
    files.users.append(reinterpret_cast<const char*>(record.data()), record.size());
    uint8_t key[2];
    EncodeFixed16(key, 0,
                  ComputeNameKey(population.callers[static_cast<size_t>(number)].door.userName));
    files.index.append(reinterpret_cast<const char*>(key), 2);
  }
  return files;
}

// What the checks found, as lines for the report, and how much they saw.
struct CheckReport {
  std::vector<std::string> faults;
  size_t doorRecords = 0;
  size_t comments = 0;
  size_t bbsRecords = 0;

  void Fault(std::string text) { faults.push_back(std::move(text)); }
};

inline std::string Shown(const std::string& cp865) { return Cp865ToUtf8(cp865); }

// KW.USR and KW.IDX: whole records, one record and one aligned key per
// caller the door met, nothing else; each record as the edits left it
// (callers in `uncertain` had an edit that failed: only their uniqueness is
// checked). KW.CMT: every chain as given, every record in exactly one chain.
// `served` (when given): the callers a run ended whole for; a caller new to
// the door with none (every run of theirs was killed) may have no record.
inline void CheckDoorFiles(const Population& population, const std::vector<bool>& uncertain,
                           bool upgraded, const DoorFileBytes& after, CheckReport& report,
                           const std::vector<bool>* served = nullptr) {
  const size_t recordLength = kDoorUserRecordLength;
  if (after.users.size() % recordLength != 0) {
    report.Fault("KW.USR is " + std::to_string(after.users.size()) + " bytes, not whole records");
  }
  const size_t count = after.users.size() / recordLength;
  if (after.index.size() != 2 * count) {
    report.Fault("KW.IDX has " + std::to_string(after.index.size()) + " bytes for " +
                 std::to_string(count) + " records");
  }
  std::map<std::string, std::vector<size_t>> byName;
  std::vector<DoorUser> records;
  for (size_t k = 0; k < count; ++k) {
    const DoorUser user = DecodeDoorUser(
        AsBytes(after.users).subspan(k * recordLength).first<kDoorUserRecordLength>());
    records.push_back(user);
    byName[user.userName].push_back(k);
    if (2 * k + 2 <= after.index.size() &&
        DecodeFixed16(AsBytes(after.index), 2 * k) != ComputeNameKey(user.userName)) {
      report.Fault("KW.IDX key " + std::to_string(k) + " is not the key of " +
                   Shown(user.userName));
    }
  }
  report.doorRecords = count;

  const size_t commentCount = after.comments.size() / kCommentRecordLength;
  if (after.comments.size() % kCommentRecordLength != 0) {
    report.Fault("KW.CMT is " + std::to_string(after.comments.size()) +
                 " bytes, not whole records");
  }
  std::vector<int> owners(commentCount, -1);
  report.comments = commentCount;

  for (size_t number = 0; number < population.callers.size(); ++number) {
    const Caller& caller = population.callers[number];
    const std::string name = FoldText(caller.door.userName);
    const auto found = byName.find(name);
    const size_t copies = found == byName.end() ? 0 : found->second.size();
    const bool expected = caller.hasDoorRecord || caller.met;
    const bool optional =
        expected && !caller.hasDoorRecord && served != nullptr && !(*served)[number];
    if (copies != (expected ? 1u : 0u) && !(optional && copies == 0)) {
      report.Fault(Shown(name) + ": " + std::to_string(copies) + " records in KW.USR, expected " +
                   (expected ? "1" : "0"));
    }
    if (copies == 0) continue;
    const DoorUser& got = records[found->second.front()];
    byName.erase(found);
    if (uncertain[number]) continue;
    DoorUser want = caller.door;
    want.firstComment = got.firstComment;
    if (upgraded) want.upgradePoints = got.upgradePoints;
    if (got != want) {
      report.Fault(Shown(name) + ": KW.USR record frozen " + std::to_string(got.isFrozen) +
                   " rules " + std::to_string(got.followsRules) + " admin " +
                   std::to_string(got.isAdministrator) + " upgrade " +
                   std::to_string(got.upgradePoints) + ", expected frozen " +
                   std::to_string(want.isFrozen) + " rules " + std::to_string(want.followsRules) +
                   " admin " + std::to_string(want.isAdministrator) + " (or other bytes differ)");
    }
    if (got.upgradePoints < 0) report.Fault(Shown(name) + ": negative upgrade points");
    // The chain, and each of its records owned once.
    std::vector<Gift> chain;
    for (int32_t link = got.firstComment; link >= 0 && chain.size() <= commentCount;) {
      if (static_cast<size_t>(link) >= commentCount) {
        report.Fault(Shown(name) + ": chain links to comment " + std::to_string(link) +
                     " beyond the end");
        break;
      }
      int& owner = owners[static_cast<size_t>(link)];
      if (owner >= 0) {
        report.Fault(Shown(name) + ": comment " + std::to_string(link) +
                     " is also in the chain of user " + std::to_string(owner));
        break;
      }
      owner = static_cast<int>(number);
      const CommentRecord comment =
          DecodeCommentRecord(AsBytes(after.comments)
                                  .subspan(static_cast<size_t>(link) * kCommentRecordLength)
                                  .first<kCommentRecordLength>());
      chain.push_back({comment.text, comment.points});
      link = comment.nextComment;
    }
    if (chain != caller.chain) {
      report.Fault(Shown(name) + ": chain of " + std::to_string(chain.size()) + " comments, " +
                   std::to_string(caller.chain.size()) + " given");
    }
  }
  for (const auto& [name, numbers] : byName) {
    report.Fault(Shown(name) + ": " + std::to_string(numbers.size()) + " records of nobody met");
  }
  // A failed edit may have saved a gift the test does not know of.
  if (std::find(uncertain.begin(), uncertain.end(), true) != uncertain.end()) return;
  for (size_t k = 0; k < commentCount; ++k) {
    if (owners[k] < 0) report.Fault("comment " + std::to_string(k) + " is in nobody's chain");
  }
}

// USERS.DAT: the same records, every byte as at the start but the access
// check's (afDownload, afOpen, both time limits) and UPSTAT's
// bytesUploaded, which holds the FILDIR total once UPSTAT has run. Callers
// the door never changes (MBBS SysOps, door administrators, the frozen who
// were never edited) keep those too.
inline void CheckBbsUsers(const Population& population, const std::vector<BbsUser>& after,
                          bool upstatRan, CheckReport& report) {
  if (after.size() != population.callers.size()) {
    report.Fault("USERS.DAT has " + std::to_string(after.size()) + " records, not " +
                 std::to_string(population.callers.size()));
    return;
  }
  const std::vector<int32_t> totals = UploadTotals(population);
  for (size_t number = 0; number < after.size(); ++number) {
    const Caller& caller = population.callers[number];
    BbsUser expected = caller.bbs;
    const BbsUser& got = after[number];
    const bool unchanging = caller.bbs.HasFlag(afSysop) || caller.door.isAdministrator ||
                            (caller.hasDoorRecord && caller.door.isFrozen && !caller.editable);
    if (!unchanging) {
      expected.SetFlag(afDownload, got.HasFlag(afDownload));
      expected.SetFlag(afOpen, got.HasFlag(afOpen));
      expected.setBbsTimeLimit(got.bbsTimeLimit());
      expected.setFileTimeLimit(got.fileTimeLimit());
    }
    if (upstatRan) expected.setBytesUploaded(totals[number]);
    const auto want = expected.bytes();
    const auto have = got.bytes();
    const auto differs = std::mismatch(want.begin(), want.end(), have.begin());
    if (differs.first != want.end()) {
      report.Fault("USERS.DAT record " + std::to_string(number) + " (" +
                   Shown(caller.bbs.userName()) + ") differs at offset " +
                   std::to_string(differs.first - want.begin()) +
                   (unchanging ? " (a caller the door never changes)" : ""));
    }
  }
  report.bbsRecords = after.size();
}

// KW.LOG: whole lines, each a stamp, a subject and a change.
inline void CheckActivityLog(const std::string& log, CheckReport& report) {
  if (!log.empty() && log.back() != '\n') report.Fault("KW.LOG ends in a torn line");
  size_t start = 0;
  for (size_t end = log.find('\n'); end != std::string::npos; end = log.find('\n', start)) {
    const std::string line = log.substr(start, end - start);
    if (line.size() < 20 || line.find(": ", 20) == std::string::npos) {
      report.Fault("KW.LOG holds a torn line: " + Shown(line));
    }
    start = end + 1;
  }
}

}  // namespace kw::stress
