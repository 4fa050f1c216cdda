#include "door/store/bbs_user_access.h"

#include "door/store/bbs_users.h"
#include "door/terminal/door_exit.h"

namespace kw {

BbsUser WriteBbsUserAccess(DoorFiles& files, int32_t userNumber, const BbsUser& checked) {
  RecordFile file = files.OpenWithRetry(dfBbsUsers, true);
  if (!file) ErrorExit(kBbsUsersOpenError);
  // Read under the same exclusive open as the write, so no other writer can
  // come between the two.
  BbsUser record;
  if (!file.ReadRecord(userNumber, record.bytes())) ErrorExit(kBbsUsersOpenError);

  const auto kept = static_cast<uint8_t>(record.accessFlags() & ~kCheckedAccessFlags);
  const auto decided = static_cast<uint8_t>(checked.accessFlags() & kCheckedAccessFlags);
  record.setAccessFlags(static_cast<uint8_t>(kept | decided));
  record.setBbsTimeLimit(checked.bbsTimeLimit());
  record.setFileTimeLimit(checked.fileTimeLimit());

  if (!file.WriteRecord(userNumber, record.bytes())) ErrorExit(kBbsUsersWriteError);
  if (file.Close() != platform::deOk) ErrorExit(kBbsUsersWriteError);
  return record;
}

}  // namespace kw
