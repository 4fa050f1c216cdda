// The six data files of the door and the one rule by which every one of them
// is opened. Several MBBS nodes and other door runs use the same files at the
// same time; they share them only through the DOS sharing mode of each open
// and the retries of OpenWithRetry.
//
//   DoorFile      file         record length
//   dfConfig      KW.CFG        917
//   dfDoorUsers   KW.USR         96
//   dfDoorIndex   KW.IDX          2
//   dfComments    KW.CMT         85
//   dfBbsUsers    USERS.DAT    1024
//   dfBbsIndex    USERS.IDX       2
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/counted_string.h"
#include "door/core/retry_pause.h"
#include "door/store/held_file_retry.h"
#include "door/store/record_file.h"
#include "platform/dos.h"

namespace kw {

enum DoorFile : uint8_t {
  dfConfig,
  dfDoorUsers,
  dfDoorIndex,
  dfComments,
  dfBbsUsers,
  dfBbsIndex,
};
inline constexpr size_t kDoorFileCount = 6;

inline constexpr std::array<size_t, kDoorFileCount> kDoorFileRecordLength = {
    917,   // dfConfig
    96,    // dfDoorUsers
    2,     // dfDoorIndex
    85,    // dfComments
    1024,  // dfBbsUsers
    2,     // dfBbsIndex
};
constexpr size_t RecordLength(DoorFile file) { return kDoorFileRecordLength[file]; }

// OpenWithRetry: 801 attempts in all, each refused one followed by a pause of
// at most 10 hundredths (80 seconds in all; held_file_retry.h).
inline constexpr int kOpenAttempts = 801;
inline constexpr int kRetryPauseHundredths = 10;
inline constexpr HeldFileRetry kOpenRetry{kOpenAttempts, kRetryPauseHundredths, true};

// What every store operation works with: the file services, the pause that
// paces the retries (the terminal's Delay in a run) and the names the six
// files are bound to. One per run, owned by the entry. The store keeps no
// run-wide value: what it finds it returns.
class DoorFiles {
 public:
  // Binds the four KW files by bare name, in the current directory. USERS.DAT
  // and USERS.IDX stay unbound, and fail to open, until BindMbbsDirectory.
  DoorFiles(platform::Dos& dos, RetryPause& pause);
  DoorFiles(const DoorFiles&) = delete;
  DoorFiles& operator=(const DoorFiles&) = delete;

  // Binds USERS.DAT and USERS.IDX to `directory` followed directly by the
  // name: the directory text carries its own trailing "\".
  void BindMbbsDirectory(std::string_view directory);
  // The path `file` is bound to; empty when unbound.
  const Text& PathOf(DoorFile file) const { return paths_[file]; }

  // Opens the existing `file`, positioned at record 0: read/write with
  // exclusive use (0x12) for writing, read-only shared with everyone (0x40)
  // for reading. A refusal with DOS error 5 whose extended error says
  // another process holds the file (32, 33) is retried under kOpenRetry: 801
  // attempts and 80 seconds at most, the last one paused after too; each
  // pause ends the moment the holder lets go where the machine can wait on a
  // file, and is a RetryPause::Delay where it cannot (held_file_retry.h). Any
  // other error, a denied access included, fails at once (the Dos's
  // LastRefusal then tells why). A pause reads no key and a waiting key does
  // not shorten it, so a held file is waited out for the whole 80 seconds on
  // every line. Never creates the file. On failure the handle is not open and
  // carries the last DOS error (an unbound file: 2).
  RecordFile OpenWithRetry(DoorFile file, bool forWriting);
  // Creates `file` anew, or empties it, open for reading and writing with
  // exclusive use; no retries. Only the saving of KW.CFG creates a file.
  RecordFile Create(DoorFile file);

  platform::Dos& dos() { return dos_; }

 private:
  platform::Dos& dos_;
  RetryPause& pause_;
  std::array<Text, kDoorFileCount> paths_;
};

}  // namespace kw
