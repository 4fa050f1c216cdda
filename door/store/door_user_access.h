// The access check's write-back of the caller's KW.USR record.
//
// The caller's door record is read at start-up and the check saves it at its
// end. Meanwhile another node may have written the same record: an
// administrator's first comment for this caller sets firstComment, the
// UPGRADE run sets upgradePoints, the user editor freezes the caller.
// Writing the start-up copy back whole would undo that, and a lost
// firstComment drops the caller's comments out of their chain for good. So
// the record is read again under the exclusive open the write needs, and only
// what the check decided goes into it: the end of a freeze and the end of a
// rule immunity. A flag the check did not change is never written from its
// copy, so a freeze or an immunity given on another node during the run stays.
#pragma once

#include <cstdint>

#include "door/store/door_file.h"
#include "door/store/door_user.h"

namespace kw {

// What one access check decided about the caller's KW.USR record.
struct DoorUserDecisions {
  bool freezeEnded = false;    // isFrozen becomes 0
  bool immunityEnded = false;  // followsRules becomes 1

  friend bool operator==(const DoorUserDecisions&, const DoorUserDecisions&) = default;
};

// Opens KW.USR for writing (OpenWithRetry, exclusive), reads record
// `number`, applies `decided` to it, writes it back in place and closes the
// file; every other byte stays as it is on disk. Returns the record as
// written; `asRead`, when given, gets the record as it was read. A failed open: ErrorExit 5; the
// record cannot be read: 6; the write fails, or the close reports it lost: 7.
[[nodiscard]] DoorUser WriteDoorUserAccess(DoorFiles& files, int32_t number,
                                           DoorUserDecisions decided, DoorUser* asRead = nullptr);

// The user editor's write-back, by the same rule: an administrator edits one
// user while that user's runs go on elsewhere, so only what the editor asked
// goes into the record as it is on disk now - the administrator mark, and
// unless `edited` is an administrator (whose status and immunity the editor
// does not ask) the status, the immunity and their dates. Comment links and
// upgrade points written meanwhile stay. Errors as WriteDoorUserAccess.
[[nodiscard]] DoorUser WriteDoorUserSettings(DoorFiles& files, int32_t number,
                                             const DoorUser& edited);

}  // namespace kw
