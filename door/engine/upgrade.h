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

// KW.USR records are read, and their changes written back, this many at a
// time.
inline constexpr int32_t kUpgradeChunkRecords = 1024;

// The whole run. KW.USR is held open for writing (exclusively) from the first
// record to the last, so door runs on other nodes wait meanwhile. USERS.IDX
// and USERS.DAT are read once, held for reading while they are
// (BbsUserTable), and KW.CMT once, held for writing while it is
// (CommentChains), when the first record asks for them. Records are taken in
// order:
//   - a userName FindBbsUser would not find is left as it is on disk;
//   - a found user gets the upgrade points of his scored and bonus points;
//     only the four bytes of upgradePoints change, and only a record whose
//     points change is written: every other byte stays as it was read.
// Then one line on the screen, colours 10, 14 and 11:
//   "Upgraded users    : " <count padded to 4> " - Upgrade points adjusted."
// counting the users who got upgrade points above 0; the same count goes to
// the activity log once KW.USR is closed.
//
// KW.USR cannot be opened: ErrorExit 5; its size or a chunk of records
// cannot be read: 6; the changes cannot be written, or the close reports a
// lost write: 7. The user base and the comment file end the run with their
// own codes (4, 8, 15), as FindBbsUser and SumComments would for the record
// being looked at. Every record before the failing one (before the chunk
// that could not be read or written) has been brought up to date by then,
// every one after it is untouched.
void RunUpgrade(DoorContext& context);

}  // namespace kw
