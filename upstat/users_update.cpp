#include "upstat/users_update.h"

#include <cstddef>

#include "common/bbs_user.h"
#include "common/text.h"
#include "upstat/read_whole.h"

namespace kw::upstat {

UpstatError UpdateUsers(platform::Console& console, platform::Dos& dos, platform::FileHandle users,
                        std::span<const uint32_t> totals) {
  console.Write("\r\nLinking uploaded bytes to users file.\r\nUpdating user: ");
  const int counterColumn = console.CursorColumn();
  const int counterRow = console.CursorRow();
  if (dos.Seek(users, 0) != platform::deOk) return ueReadUsers;
  BbsUser user;
  for (size_t i = 0; i < totals.size(); ++i) {
    console.Write(NumToText(static_cast<int64_t>(i)));
    console.MoveCursor(counterColumn, counterRow);
    if (!ReadWhole(dos, users, user.bytes())) return ueReadUsers;
    user.setBytesUploaded(static_cast<int32_t>(totals[i]));
    // Back over the record just read; the next read then follows on.
    int64_t offset = static_cast<int64_t>(i) * static_cast<int64_t>(BbsUser::kRecordLength);
    if (dos.Seek(users, offset) != platform::deOk) return ueWriteUsers;
    if (dos.Write(users, user.bytes()) != platform::deOk) return ueWriteUsers;
  }
  console.Write(NumToText(static_cast<int64_t>(totals.size())) + " OK.\r\n");
  return ueNone;
}

}  // namespace kw::upstat
