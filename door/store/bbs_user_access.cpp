#include "door/store/bbs_user_access.h"

#include "door/core/door_exit.h"
#include "door/store/bbs_users.h"

namespace kw {

BbsUser WriteBbsUserAccess(DoorFiles& files, int32_t userNumber, const BbsUserDecisions& decided,
                           BbsUser* asRead) {
  RecordFile file = files.OpenWithRetry(dfBbsUsers, true);
  if (!file) ErrorExit(DoorError::exBbsUsersOpen);
  // Read under the same exclusive open as the write, so no other writer can
  // come between the two.
  BbsUser record;
  if (!file.ReadRecord(userNumber, record.bytes())) ErrorExit(DoorError::exBbsUsersOpen);
  if (asRead != nullptr) *asRead = record;

  if (decided.download) record.SetFlag(afDownload, *decided.download);
  if (decided.open) record.SetFlag(afOpen, *decided.open);
  if (decided.bbsTimeLimit) record.setBbsTimeLimit(*decided.bbsTimeLimit);
  if (decided.fileTimeLimit) record.setFileTimeLimit(*decided.fileTimeLimit);

  if (!file.WriteRecord(userNumber, record.bytes())) ErrorExit(DoorError::exBbsUsersWrite);
  if (file.Close() != platform::deOk) ErrorExit(DoorError::exBbsUsersWrite);
  return record;
}

}  // namespace kw
