/*
 * Binds each data file to a path and turns an open or a creation into a RecordFile with that
 * file's record length. Failures come back as a closed RecordFile carrying the DOS error, so
 * callers test the handle. An unbound path is refused before the Dos is called.
 */
#include "door/store/door_file.h"

#include "door/store/held_file_retry.h"

namespace kw {

using platform::DosResult;
using platform::FileHandle;

DoorFiles::DoorFiles(platform::Dos& dos, RetryPause& pause) : dos_(dos), pause_(pause) {
  paths_[dfConfig] = "KW.CFG";
  paths_[dfDoorUsers] = "KW.USR";
  paths_[dfDoorIndex] = "KW.IDX";
  paths_[dfComments] = "KW.CMT";
}

void DoorFiles::BindMbbsDirectory(std::string_view directory) {
  paths_[dfBbsUsers] = Text(directory) + "USERS.DAT";
  paths_[dfBbsIndex] = Text(directory) + "USERS.IDX";
}

RecordFile DoorFiles::OpenWithRetry(DoorFile file, bool forWriting) {
  const Text& path = paths_[file];
  // An unbound name would otherwise open whatever the current directory holds.
  if (path.empty()) return RecordFile(platform::deFileNotFound);
  const uint8_t mode = forWriting ? platform::omReadWriteDenyAll : platform::omReadDenyNone;
  // Only the open itself is repeated: path and mode stay fixed, while the retry helper supplies
  // each attempt's wait.
  const DosResult<FileHandle> opened = OpenRetryingWhileHeld(
      kOpenRetry, dos_, pause_,
      [&](int32_t hundredths) { return dos_.OpenWhenFree(path, mode, hundredths); });
  if (!opened.ok()) return RecordFile(opened.error);
  return RecordFile(dos_, opened.value, RecordLength(file));
}

RecordFile DoorFiles::Create(DoorFile file) {
  const Text& path = paths_[file];
  if (path.empty()) return RecordFile(platform::deFileNotFound);
  // A single attempt, so a file held elsewhere fails here at once.
  const DosResult<FileHandle> created = dos_.Create(path);
  if (!created.ok()) return RecordFile(created.error);
  return RecordFile(dos_, created.value, RecordLength(file));
}

}  // namespace kw
