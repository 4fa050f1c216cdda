#include "door/store/bbs_users.h"

#include <span>

#include "common/name_key.h"
#include "common/text.h"
#include "door/core/door_exit.h"
#include "door/store/name_index.h"

namespace kw {

void ReadBbsUser(DoorFiles& files, int32_t userNumber, BbsUser& user) {
  RecordFile file = files.OpenWithRetry(dfBbsUsers, false);
  if (!file) ErrorExit(DoorError::exBbsUsersOpen);
  if (!file.ReadRecord(userNumber, user.bytes())) ErrorExit(DoorError::exBbsUsersOpen);
}

void WriteBbsUser(DoorFiles& files, int32_t userNumber, const BbsUser& user) {
  RecordFile file = files.OpenWithRetry(dfBbsUsers, true);
  if (!file) ErrorExit(DoorError::exBbsUsersOpen);
  if (!file.WriteRecord(userNumber, user.bytes())) ErrorExit(DoorError::exBbsUsersWrite);
  if (file.Close() != platform::deOk) ErrorExit(DoorError::exBbsUsersWrite);
}

int32_t FindBbsUser(DoorFiles& files, std::string_view name) {
  const Text wanted = FoldText(Cut(name, BbsUser::kUserNameCapacity));
  const NameKey key = ComputeNameKey(wanted);
  // USERS.IDX has no error text of its own; it is part of the user base.
  const NameIndexFiles which = {dfBbsIndex, dfBbsUsers, DoorError::exBbsUsersOpen,
                                DoorError::exBbsUsersOpen};
  return FindInNameIndex(
      files, which, key, [&](RecordFile&, int32_t, std::span<const uint8_t> record) {
        // Past the end of USERS.DAT, as a failed read: the
        // user base is broken.
        if (record.empty()) ErrorExit(DoorError::exBbsUsersOpen);
        return FoldsTo(record, BbsUser::kUserName, kStoredUserNameLength, wanted);
      });
}

}  // namespace kw
