// The SysOp's UPGRADE batch run: sets the upgrade points of every door user
// MBBS still knows, so that no such user is left with a negative total. A
// user whose points scored plus bonus points are negative gets exactly as many
// upgrade points as bring the total to 0; every other one gets 0. It is the
// only thing that sets upgrade points.
#pragma once

#include <cstdint>

#include "door/engine/door_context.h"

namespace kw {

// The upgrade points a user gets for `total`, the total computed with no
// upgrade points: -total when it is negative, else 0. A total of INT32_MIN
// has no positive opposite in 32 bits; it gets INT32_MAX, which leaves that
// user at -1 instead of wrapping round to a still more negative value.
int32_t UpgradePointsFor(int32_t total);

// The whole run. KW.USR is held open for writing (exclusively) from the first
// record to the last, so door runs on other nodes wait meanwhile; USERS.IDX,
// USERS.DAT and KW.CMT are opened and closed per user. Records are taken in
// order:
//   - a userName FindBbsUser does not find is left as it is on disk, not
//     even rewritten;
//   - a found user's record is always written back, with only its four bytes
//     of upgradePoints changed: every other byte goes back as it was read.
// Then one line on the screen, colours 10, 14 and 11:
//   "Upgraded users    : " <count padded to 4> " - Upgrade points adjusted."
// counting the users who got upgrade points above 0.
//
// KW.USR cannot be opened: ErrorExit 5; its size or a record cannot be read:
// 6; a record cannot be written, or the close reports a lost write: 7. The
// user base and the comment file end the run with their own codes (4, 8, 15).
// Every record before the failing one has been rewritten by then, every one
// after it is untouched.
void RunUpgrade(DoorContext& context);

}  // namespace kw
