#include "door/store/door_file.h"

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
  platform::DosError error = platform::deOk;
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    const DosResult<FileHandle> opened = dos_.Open(path, mode);
    if (opened.ok()) return RecordFile(dos_, opened.value, RecordLength(file));
    error = opened.error;
    // Only a file another process holds is worth waiting for; a refused
    // permission or a read-only disk stays refused.
    if (error != platform::deAccessDenied || !dos_.LastRefusal().held()) break;
    pause_.Delay(kRetryPauseHundredths);
  }
  return RecordFile(error);
}

RecordFile DoorFiles::Create(DoorFile file) {
  const Text& path = paths_[file];
  if (path.empty()) return RecordFile(platform::deFileNotFound);
  const DosResult<FileHandle> created = dos_.Create(path);
  if (!created.ok()) return RecordFile(created.error);
  return RecordFile(dos_, created.value, RecordLength(file));
}

}  // namespace kw
