#include "door/engine/upgrade.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bbs_user.h"
#include "common/coding.h"
#include "common/saturate.h"
#include "common/text.h"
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
#include "door/terminal/door_exit.h"

namespace kw {

namespace {

constexpr int kCountWidth = 4;
constexpr size_t kLength = kDoorUserRecordLength;

// One run over KW.USR, held open for writing by the caller. The records are
// read a chunk at a time into memory, the user base and the comments once,
// and each chunk's changed records are written back in one write before the
// next chunk's users are looked at, so a failure leaves every record before
// the failing one brought up to date and every one after it as it was.
class UpgradePass {
 public:
  UpgradePass(DoorContext& context, RecordFile& users) : context_(context), users_(users) {}

  // Returns the number of users who got upgrade points above 0.
  int32_t Run(int32_t recordCount) {
    const int32_t readable = ReadRecords(recordCount);
    if (readable > 0) Upgrade(readable);
    if (readable < recordCount) ErrorExit(kDoorUsersReadError);
    return upgradedCount_;
  }

 private:
  std::span<uint8_t> Record(int32_t number) {
    return records_.subspan(static_cast<size_t>(number) * kLength, kLength);
  }

  // The stored userName, read as DecodeDoorUser reads it: a length byte
  // above the capacity reads as the capacity.
  std::string_view UserName(int32_t number) {
    const std::span<const uint8_t> record = Record(number);
    const size_t length =
        std::min<size_t>(record[door_user_layout::kUserName], kDoorUserNameCapacity);
    return std::string_view(
        reinterpret_cast<const char*>(record.data()) + door_user_layout::kUserName + 1, length);
  }

  // Reads records from the first on, a chunk a read, until one cannot be
  // read whole; the number read.
  int32_t ReadRecords(int32_t recordCount) {
    // Not cleared first: the reads fill it, and 6 MB of zeros would cost as
    // much as reading it.
    const size_t size = static_cast<size_t>(recordCount) * kLength;
    storage_ = std::make_unique_for_overwrite<uint8_t[]>(size);
    records_ = std::span<uint8_t>(storage_.get(), size);
    int32_t read = 0;
    while (read < recordCount) {
      const int32_t chunk = std::min(recordCount - read, kUpgradeChunkRecords);
      const std::span<uint8_t> bytes = records_.subspan(static_cast<size_t>(read) * kLength,
                                                        static_cast<size_t>(chunk) * kLength);
      const std::optional<size_t> got =
          users_.ReadBlock(static_cast<int64_t>(read) * static_cast<int64_t>(kLength), bytes);
      if (!got || *got != bytes.size()) break;
      read += chunk;
    }
    return read;
  }

  void Upgrade(int32_t readable) {
    std::vector<std::string_view> names;
    names.reserve(static_cast<size_t>(readable));
    for (int32_t number = 0; number < readable; ++number) names.push_back(UserName(number));
    const DoorConfig& config = context_.config;
    const BbsUserTable bbsUsers(context_.files, names,
                                [&](const BbsUser& user) { return ScoredPoints(user, config); });

    for (int32_t number = 0; number < readable; ++number) {
      if (number % kUpgradeChunkRecords == 0) WriteChanged();
      const BbsUserFind found = bbsUsers.Find(static_cast<size_t>(number));
      if (found.ends) Fail(kBbsUsersOpenError);
      // A user MBBS no longer has keeps the record as it is.
      if (found.number < 0) continue;
      if (!commentsLoaded_) {
        if (!comments_.Load(context_.files)) Fail(kCommentsError);
        commentsLoaded_ = true;
      }
      const std::span<uint8_t> record = Record(number);
      const std::optional<int32_t> bonus =
          comments_.Sum(DecodeSigned32(record, door_user_layout::kFirstComment));
      if (!bonus) Fail(kCommentsError);
      // The total as ComputeScore makes it, with no upgrade points.
      const int32_t total = SaturateToInt32(int64_t{*bonus} + found.summary);
      const int32_t points = UpgradePointsFor(total);
      if (points > 0) ++upgradedCount_;
      if (points == DecodeSigned32(record, door_user_layout::kUpgradePoints)) continue;
      // Only these four bytes change: flags and texts go back exactly as
      // they were stored, whatever another program left in them.
      EncodeSigned32(record, door_user_layout::kUpgradePoints, points);
      if (firstChanged_ < 0) firstChanged_ = number;
      lastChanged_ = number;
    }
    WriteChanged();
  }

  // Writes the changed records since the last write, and those between
  // them as they are, in one write.
  void WriteChanged() {
    if (firstChanged_ < 0) return;
    const int32_t first = std::exchange(firstChanged_, -1);
    const std::span<const uint8_t> bytes =
        records_.subspan(static_cast<size_t>(first) * kLength,
                         static_cast<size_t>(lastChanged_ - first + 1) * kLength);
    if (!users_.WriteRecords(first, bytes)) ErrorExit(kDoorUsersWriteError);
  }

  [[noreturn]] void Fail(int code) {
    WriteChanged();
    ErrorExit(code);
  }

  DoorContext& context_;
  RecordFile& users_;
  std::unique_ptr<uint8_t[]> storage_;
  std::span<uint8_t> records_;  // KW.USR as read, and as changed
  CommentChains comments_;
  bool commentsLoaded_ = false;
  int32_t firstChanged_ = -1;  // the changed records not yet written
  int32_t lastChanged_ = -1;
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
    if (!users) ErrorExit(kDoorUsersOpenError);
    const std::optional<int32_t> recordCount = users.RecordCount();
    if (!recordCount) ErrorExit(kDoorUsersReadError);
    UpgradePass pass(context, users);
    upgradedCount = pass.Run(*recordCount);
    // The records are only safe once the close has gone through.
    if (users.Close() != platform::deOk) ErrorExit(kDoorUsersWriteError);
  }
  context.activityLog.Append(kUpgradeSubject, {UpgradeChange(upgradedCount)});
  context.terminal.WriteColouredLine(
      kGoodColour, kValueColour, kHighlightColour,
      "Upgraded users    : ", PadRight(NumToText(upgradedCount), kCountWidth),
      " - Upgrade points adjusted.");
}

}  // namespace kw
