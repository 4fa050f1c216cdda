#include "door/engine/upgrade.h"

#include <optional>

#include "common/bbs_user.h"
#include "common/coding.h"
#include "common/saturate.h"
#include "common/text.h"
#include "door/engine/score.h"
#include "door/store/bbs_users.h"
#include "door/store/door_user.h"
#include "door/store/door_users.h"
#include "door/terminal/colours.h"
#include "door/terminal/door_exit.h"

namespace kw {

namespace {

constexpr int kCountWidth = 4;

// Brings one door user's upgrade points up to date in `record`, its bytes as
// read. False when MBBS no longer has the user: the record is then to be left
// alone. Only the upgradePoints bytes are touched, so flags and texts go back
// exactly as they were stored, whatever another program left in them.
bool UpgradeRecord(DoorContext& context, DoorUserBytes& record, bool& upgraded) {
  DoorUser user = DecodeDoorUser(record);
  const int32_t bbsNumber = FindBbsUser(context.files, user.userName);
  if (bbsNumber < 0) return false;

  BbsUser bbsUser;
  ReadBbsUser(context.files, bbsNumber, bbsUser);
  user.upgradePoints = 0;
  int32_t scored = 0;
  int32_t bonus = 0;
  const int32_t total = ComputeScore(bbsUser, user, context.config, context.files, scored, bonus);
  const int32_t points = UpgradePointsFor(total);
  upgraded = points > 0;
  EncodeSigned32(record, door_user_layout::kUpgradePoints, points);
  return true;
}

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

    for (int32_t number = 0; number < *recordCount; ++number) {
      DoorUserBytes record{};
      if (!users.ReadRecord(number, record)) ErrorExit(kDoorUsersReadError);
      bool upgraded = false;
      if (!UpgradeRecord(context, record, upgraded)) continue;
      if (!users.WriteRecord(number, record)) ErrorExit(kDoorUsersWriteError);
      if (upgraded) ++upgradedCount;
    }
    // The records are only safe once the close has gone through.
    if (users.Close() != platform::deOk) ErrorExit(kDoorUsersWriteError);
  }
  context.terminal.WriteColouredLine(
      kGoodColour, kValueColour, kHighlightColour,
      "Upgraded users    : ", PadRight(NumToText(upgradedCount), kCountWidth),
      " - Upgrade points adjusted.");
}

}  // namespace kw
