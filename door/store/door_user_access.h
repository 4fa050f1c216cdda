// The access check's write-back of the caller's KW.USR record.
//
// The caller's door record is read at start-up and the check saves it at its
// end. Meanwhile another node may have written the same record: an
// administrator's first comment for this caller sets firstComment, the
// UPGRADE run sets upgradePoints, the user editor freezes the caller.
// Writing the start-up copy back whole would undo that, and a lost
// firstComment drops the caller's comments out of their chain for good. So
// the record is read again under the exclusive open the write needs, and only
// what the check decides goes into it: the end of a freeze and the end of a
// rule immunity.
#pragma once

#include <cstdint>

#include "door/store/door_file.h"
#include "door/store/door_user.h"

namespace kw {

// Opens KW.USR for writing (OpenWithRetry, exclusive), reads record
// `number`, sets its isFrozen and followsRules bytes to those of `checked`,
// writes it back in place and closes the file; every other byte stays as it
// is on disk. Returns the record as written. A failed open: ErrorExit 5; the
// record cannot be read: 6; the write fails, or the close reports it lost: 7.
[[nodiscard]] DoorUser WriteDoorUserAccess(DoorFiles& files, int32_t number,
                                           const DoorUser& checked);

}  // namespace kw
