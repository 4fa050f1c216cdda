#include "door/engine/upgrade.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

#include "common/bbs_user.h"
#include "common/big_array.h"
#include "common/coding.h"
#include "common/saturate.h"
#include "common/text.h"
#include "door/core/door_exit.h"
#include "door/engine/activity_changes.h"
#include "door/engine/activity_format.h"
#include "door/engine/score.h"
#include "door/store/bbs_user_table.h"
#include "door/store/bbs_users.h"
#include "door/store/comment_chains.h"
#include "door/store/comments.h"
#include "door/store/door_user.h"
#include "door/store/door_users.h"
#include "door/terminal/colours.h"

namespace kw {

namespace {

constexpr int kCountWidth = 4;
constexpr size_t kLength = kDoorUserRecordLength;

// One run over KW.USR, held open for writing by the caller. KW.USR is gone
// through twice a chunk at a time: first for the names, which the user base
// is then read for once, then to bring the records up to date, each chunk's
// changed records written back in one write before the next chunk is read.
// So a failure leaves every record before the failing one brought up to
// date and every one after it as it was.
class UpgradePass {
 public:
  UpgradePass(DoorContext& context, RecordFile& users, int32_t recordCount)
      : context_(context),
        users_(users),
        recordCount_(recordCount),
        chunk_(static_cast<size_t>(std::min(recordCount, kUpgradeChunkRecords)) * kLength),
        bbsUsers_(static_cast<size_t>(recordCount)) {}

  // Returns the number of users who got upgrade points above 0.
  int32_t Run() {
    const int32_t readable = WantNames();
    if (readable > 0) {
      const DoorConfig& config = context_.config;
      bbsUsers_.Read(context_.files,
                     [&](const BbsUser& user) { return ScoredPoints(user, config); });
      for (int32_t first = 0; first < readable; first += kUpgradeChunkRecords) {
        UpgradeChunk(first, std::min(readable - first, kUpgradeChunkRecords));
      }
    }
    if (readable < recordCount_) ErrorExit(DoorError::exDoorUsersRead);
    return upgradedCount_;
  }

 private:
  std::span<uint8_t> Record(int32_t inChunk) {
    return std::span<uint8_t>(chunk_).subspan(static_cast<size_t>(inChunk) * kLength, kLength);
  }

  // Reads `count` records from `first` into the chunk buffer.
  bool ReadChunk(int32_t first, int32_t count) {
    const std::span<uint8_t> bytes(chunk_.data(), static_cast<size_t>(count) * kLength);
    const std::optional<size_t> read =
        users_.ReadBlock(static_cast<int64_t>(first) * static_cast<int64_t>(kLength), bytes);
    return read && *read == bytes.size();
  }

  // Hands every record's userName to the user base table, until a chunk
  // cannot be read whole; the number of records whose names it has. Each
  // record's place in the table is its number.
  int32_t WantNames() {
    for (int32_t first = 0; first < recordCount_; first += kUpgradeChunkRecords) {
      const int32_t count = std::min(recordCount_ - first, kUpgradeChunkRecords);
      if (!ReadChunk(first, count)) return first;
      for (int32_t r = 0; r < count; ++r) {
        bbsUsers_.Want(DoorUserNameIn(Record(r).first<kLength>()));
      }
    }
    return recordCount_;
  }

  void UpgradeChunk(int32_t first, int32_t count) {
    if (!ReadChunk(first, count)) ErrorExit(DoorError::exDoorUsersRead);
    changedFirst_ = -1;
    for (int32_t r = 0; r < count; ++r) {
      const BbsUserFind found = bbsUsers_.Find(first + r);
      if (found.ends) Fail(first, r, DoorError::exBbsUsersOpen);
      // A user MBBS no longer has keeps the record as it is.
      if (found.number < 0) continue;
      if (!commentsLoaded_) {
        if (!comments_.Load(context_.files)) Fail(first, r, DoorError::exComments);
        commentsLoaded_ = true;
      }
      const std::span<uint8_t> record = Record(r);
      const std::optional<int32_t> bonus =
          comments_.Sum(DecodeSigned32(record, door_user_layout::kFirstComment));
      if (!bonus) Fail(first, r, DoorError::exComments);
      // The total as ComputeScore makes it, with no upgrade points.
      const int32_t total = SaturateToInt32(int64_t{*bonus} + found.summary);
      const int32_t points = UpgradePointsFor(total);
      if (points > 0) ++upgradedCount_;
      if (points == DecodeSigned32(record, door_user_layout::kUpgradePoints)) continue;
      // Only these four bytes change: flags and texts go back exactly as
      // they were stored, whatever another program left in them.
      EncodeSigned32(record, door_user_layout::kUpgradePoints, points);
      if (changedFirst_ < 0) changedFirst_ = r;
      changedLast_ = r;
    }
    WriteChanged(first, count);
  }

  // Writes the chunk's changed records among the first `before`, and those
  // between them as they are, in one write.
  void WriteChanged(int32_t first, int32_t before) {
    if (changedFirst_ < 0 || changedFirst_ >= before) return;
    const int32_t last = std::min(changedLast_, before - 1);
    const std::span<const uint8_t> bytes = std::span<const uint8_t>(chunk_).subspan(
        static_cast<size_t>(changedFirst_) * kLength,
        static_cast<size_t>(last - changedFirst_ + 1) * kLength);
    if (!users_.WriteRecords(first + changedFirst_, bytes)) ErrorExit(DoorError::exDoorUsersWrite);
  }

  // Ends the run at record `first` + `r`, the records before it written.
  [[noreturn]] void Fail(int32_t first, int32_t r, DoorError error) {
    WriteChanged(first, r);
    ErrorExit(error);
  }

  DoorContext& context_;
  RecordFile& users_;
  const int32_t recordCount_;
  BlockBuffer chunk_;  // the records being looked at
  BbsUserTable bbsUsers_;
  CommentChains comments_;
  bool commentsLoaded_ = false;
  int32_t changedFirst_ = -1;  // in the chunk
  int32_t changedLast_ = -1;
  int32_t upgradedCount_ = 0;
};

}  // namespace

int32_t UpgradePointsFor(int32_t total) {
  if (total >= 0) return 0;
  return SaturateToInt32(-int64_t{total});  // INT32_MIN has no opposite in 32 bits
}

void RunUpgrade(DoorContext& context) {
  int32_t upgradedCount = 0;
  {
    RecordFile users = context.files.OpenWithRetry(dfDoorUsers, true);
    if (!users) ErrorExit(DoorError::exDoorUsersOpen);
    const std::optional<int32_t> recordCount = users.RecordCount();
    if (!recordCount) ErrorExit(DoorError::exDoorUsersRead);
    UpgradePass pass(context, users, *recordCount);
    upgradedCount = pass.Run();
    // The records are only safe once the close has gone through.
    if (users.Close() != platform::deOk) ErrorExit(DoorError::exDoorUsersWrite);
  }
  context.activityLog.Append(kUpgradeSubject, {UpgradeChange(upgradedCount)});
  context.terminal.WriteColouredLine(
      kGoodColour, kValueColour, kHighlightColour,
      "Upgraded users    : ", PadRight(NumToText(upgradedCount), kCountWidth),
      " - Upgrade points adjusted.");
}

}  // namespace kw
