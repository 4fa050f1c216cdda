// The administrator's look at another user: the user's score table and one
// line for each fact that decides their access, measured against the same
// rules the access check applies. Nothing of the viewed user changes, except
// that a user who never ran the door gets a KW.USR record.
#pragma once

#include <cstdint>

#include "common/bbs_user.h"
#include "door/engine/door_context.h"
#include "door/store/door_user.h"

namespace kw {

// The name question both administrator screens open with: an empty line,
// then "Enter name of user to edit (blank = exit): " with 30 characters,
// starting with run.lastUserName. The answer is folded and kept in
// lastUserName; a name USERS.DAT does not know gets "■ User <name> not
// found!" and the question again. Returns the user's USERS.DAT record
// number, or -1 for an empty answer. File errors: ErrorExit 4 (or 8, see
// FindBbsUser).
int32_t AskForBbsUser(DoorContext& context);

// Asks for a user by name and shows them: the score table, the report and
// the prompt "[D]etailed list, [C]omment list, any other key = exit", from
// which D and C open the detailed statistics and the comment list and come
// back; any other key, or an empty name, returns. The door record is fetched
// anew on every round (FindOrCreateDoorUser under the USERS.DAT name), the
// USERS.DAT record is read once. The caller's own records and their numbers
// are left as they are. 60 seconds without a key at the prompt: TimeoutExit.
void ViewUserInfo(DoorContext& context);

// The report lines for `bbsUser` and its `doorUser`, at the cursor, in this
// order: administrator, frozen, rule immunity, every download rule failed
// (immune or not) and the download points, open access, BBS time and file
// time, each part only when it applies or its rule is used. The time lines
// give the limits the tables would set, not those stored. Changes nothing.
// KW.CMT cannot be read for the total: ErrorExit 15.
void ShowUserReport(DoorContext& context, const BbsUser& bbsUser, const DoorUser& doorUser);

}  // namespace kw
