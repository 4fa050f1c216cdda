// The administrator's user editor: extra points with a comment, the door
// administrator mark, frozen status and rule immunity with their end dates.
// Everything goes to the edited user's KW.USR record and, for extra points,
// KW.CMT; the user's USERS.DAT record is only read.
#pragma once

#include <cstdint>

#include "door/engine/activity_changes.h"
#include "door/engine/door_context.h"
#include "door/store/door_user.h"

namespace kw {

// Asks for a user by name (as ViewUserInfo does; MBBS SysOps are refused
// with "■ Sorry, BBS SysOps cannot be changed!" and the question comes
// again), finds or creates the user's door record, then asks in turn: extra
// points (as often as wanted; 60 seconds without a key ask again), door
// administrator, and for one who is not: status (normal or frozen) and rule
// immunity, with an end date for each that holds. Enter takes the default,
// the current setting. The record is written once the answers are complete;
// a run that ends before that keeps only the comments already saved. An
// empty name returns at once. The caller's own records and their numbers
// are left as they are. 60 seconds without a key at any other question:
// TimeoutExit. File errors: the ErrorExits of the store operations. Every
// change saved (points given, the mark, the freeze, the immunity) goes to the
// activity log with the caller as the administrator who made it.
void EditUser(DoorContext& context);

// The comment screen: a comment of up to 76 characters (empty: nothing is
// written, return) and the points, more than -1000000 and less than 1000000,
// asked until they are; then AppendComment for `user` at KW.USR record
// `recordNumber` (user.firstComment may change, and is then written to
// KW.USR at once), the activity log's line for `edited`, and "Saved! Hit any
// key to exit". 60 seconds without a key there: TimeoutExit. KW.CMT fails:
// ErrorExit 15.
void GiveExtraPoints(DoorContext& context, const LoggedUserId& edited, int32_t recordNumber,
                     DoorUser& user);

}  // namespace kw
