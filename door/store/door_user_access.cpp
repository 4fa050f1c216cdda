#include "door/store/door_user_access.h"

#include <algorithm>
#include <array>
#include <functional>

#include "door/core/door_exit.h"
#include "door/store/door_users.h"

namespace kw {

namespace {

using DoorUserRecord = std::array<uint8_t, kDoorUserRecordLength>;

// Reads record `number` under KW.USR's exclusive open, lets `change` set the
// bytes it owns, writes the record back in place and closes the file; every
// other byte goes back exactly as read.
DoorUser RewriteDoorUser(DoorFiles& files, int32_t number,
                         const std::function<void(DoorUserRecord&)>& change,
                         DoorUser* asRead = nullptr) {
  RecordFile file = files.OpenWithRetry(dfDoorUsers, true);
  if (!file) ErrorExit(DoorError::exDoorUsersOpen);
  DoorUserRecord record{};
  if (!file.ReadRecord(number, record)) ErrorExit(DoorError::exDoorUsersRead);
  if (asRead != nullptr) *asRead = DecodeDoorUser(record);
  change(record);
  if (!file.WriteRecord(number, record)) ErrorExit(DoorError::exDoorUsersWrite);
  if (file.Close() != platform::deOk) ErrorExit(DoorError::exDoorUsersWrite);
  return DecodeDoorUser(record);
}

void CopyField(const DoorUserBytes& from, DoorUserRecord& to, size_t offset, size_t length) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), length,
              to.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

DoorUser WriteDoorUserAccess(DoorFiles& files, int32_t number, DoorUserDecisions decided,
                             DoorUser* asRead) {
  return RewriteDoorUser(
      files, number,
      [decided](DoorUserRecord& record) {
        if (decided.freezeEnded) record[door_user_layout::kIsFrozen] = 0;
        if (decided.immunityEnded) record[door_user_layout::kFollowsRules] = 1;
      },
      asRead);
}

DoorUser WriteDoorUserSettings(DoorFiles& files, int32_t number, const DoorUser& edited) {
  using namespace door_user_layout;
  const DoorUserBytes settings = EncodeDoorUser(edited);
  return RewriteDoorUser(files, number, [&](DoorUserRecord& record) {
    CopyField(settings, record, kIsAdministrator, 1);
    // followsRules, immunityUntil, isFrozen and frozenUntil lie together.
    if (!edited.isAdministrator)
      CopyField(settings, record, kFollowsRules, kFirstComment - kFollowsRules);
  });
}

}  // namespace kw
