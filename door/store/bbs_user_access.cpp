#include "door/store/bbs_user_access.h"

#include "door/store/bbs_users.h"
#include "door/terminal/door_exit.h"

namespace kw {

BbsUser WriteBbsUserAccess(DoorFiles& files, int32_t userNumber, const BbsUserDecisions& decided,
                           BbsUser* asRead) {
  RecordFile file = files.OpenWithRetry(dfBbsUsers, true);
  if (!file) ErrorExit(kBbsUsersOpenError);
  // Read under the same exclusive open as the write, so no other writer can
  // come between the two.
  BbsUser record;
  if (!file.ReadRecord(userNumber, record.bytes())) ErrorExit(kBbsUsersOpenError);
  if (asRead != nullptr) *asRead = record;

  if (decided.download) record.SetFlag(afDownload, *decided.download);
  if (decided.open) record.SetFlag(afOpen, *decided.open);
  if (decided.bbsTimeLimit) record.setBbsTimeLimit(*decided.bbsTimeLimit);
  if (decided.fileTimeLimit) record.setFileTimeLimit(*decided.fileTimeLimit);

  if (!file.WriteRecord(userNumber, record.bytes())) ErrorExit(kBbsUsersWriteError);
  if (file.Close() != platform::deOk) ErrorExit(kBbsUsersWriteError);
  return record;
}

}  // namespace kw
