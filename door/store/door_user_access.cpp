#include "door/store/door_user_access.h"

#include <array>

#include "door/store/door_users.h"
#include "door/terminal/door_exit.h"

namespace kw {

DoorUser WriteDoorUserAccess(DoorFiles& files, int32_t number, DoorUserDecisions decided,
                             DoorUser* asRead) {
  RecordFile file = files.OpenWithRetry(dfDoorUsers, true);
  if (!file) ErrorExit(kDoorUsersOpenError);
  std::array<uint8_t, kDoorUserRecordLength> record{};
  if (!file.ReadRecord(number, record)) ErrorExit(kDoorUsersReadError);
  if (asRead != nullptr) *asRead = DecodeDoorUser(record);

  // The two flags as bytes, so every other byte goes back exactly as read.
  if (decided.freezeEnded) record[door_user_layout::kIsFrozen] = 0;
  if (decided.immunityEnded) record[door_user_layout::kFollowsRules] = 1;

  if (!file.WriteRecord(number, record)) ErrorExit(kDoorUsersWriteError);
  if (file.Close() != platform::deOk) ErrorExit(kDoorUsersWriteError);
  return DecodeDoorUser(record);
}

}  // namespace kw
