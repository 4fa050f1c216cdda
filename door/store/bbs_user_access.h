// The access check's write-back of the caller's USERS.DAT record.
//
// The caller's record is read at start-up and the check ends later (in an
// interactive run after the greeting and the score table), while MBBS's
// nodes and UPSTAT keep using USERS.DAT. Writing the whole start-up copy
// back would undo whatever they wrote to the record in between: a message
// count, a new address, a SysOp's change of another flag. So the record is
// read again under the exclusive open that the write needs, and only what the
// check decided of the four access fields is put into it; every other byte,
// and a field the check did not decide (a time table not used, a download
// flag it may not give), stays as it is on disk.
#pragma once

#include <cstdint>
#include <optional>

#include "common/bbs_user.h"
#include "door/store/door_file.h"

namespace kw {

// The accessFlags bits the access check sets and clears; the other bits are
// MBBS's.
inline constexpr uint8_t kCheckedAccessFlags = afDownload | afOpen;

// What one access check decided of the caller's USERS.DAT record; nullopt:
// not decided.
struct BbsUserDecisions {
  std::optional<bool> download = std::nullopt;  // afDownload
  std::optional<bool> open = std::nullopt;      // afOpen
  std::optional<int16_t> bbsTimeLimit = std::nullopt;
  std::optional<int16_t> fileTimeLimit = std::nullopt;

  friend bool operator==(const BbsUserDecisions&, const BbsUserDecisions&) = default;
};

// Opens USERS.DAT for writing (OpenWithRetry, exclusive), reads record
// `userNumber`, puts the decided fields into it, writes it back at the same
// place and closes the file. Returns the record as written, for the caller
// to keep as its in-memory copy; `asRead`, when given, gets the record as it
// was read, so the caller can tell what the write changed.
//
// A failed open: ErrorExit 4; the record cannot be read (a number beyond
// the end included): 4; the write fails, or the close reports it lost: 9.
// Nothing is written on a failure before the write.
[[nodiscard]] BbsUser WriteBbsUserAccess(DoorFiles& files, int32_t userNumber,
                                         const BbsUserDecisions& decided,
                                         BbsUser* asRead = nullptr);

}  // namespace kw
