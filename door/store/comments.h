// The comment file KW.CMT: summing a user's chain of extra-points comments
// and appending to it. Both operations hold KW.CMT open for writing, and so
// exclusively, for their whole run: appends from two nodes never take the
// same record number, and a walk never sees a half-made append.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "door/store/comment_record.h"
#include "door/store/door_file.h"
#include "door/store/door_user.h"

namespace kw {

// Receives each comment of a chain in chain order.
using CommentVisitor = std::function<void(const CommentRecord& comment)>;

// The sum of `points` over the chain from user.firstComment, handing each
// record to `visitor` when there is one; 0 for an empty chain, and beyond
// the 32-bit signed range the nearest end of it. KW.CMT is opened even for
// an empty chain. Cannot be opened, a link to a record that cannot be read,
// or a chain longer than the file has records (it loops): ErrorExit 15.
int32_t SumComments(DoorFiles& files, const DoorUser& user, const CommentVisitor& visitor = {});

// Appends the comment `text` with `points` at the end of the user's chain;
// `recordNumber` is the user's record in KW.USR. KW.USR is held exclusively
// for the whole append and the chain is walked from the firstComment on disk
// (user.firstComment is set to it), so gifts from two administrators at once
// both stay in the chain; the order of the two holds, KW.USR then KW.CMT, is
// UPGRADE's, so neither waits on the other. The new record is written first
// and the link to it after, so a failure never leaves a link to a record that
// does not exist: for an empty chain only firstComment is written into the
// user's record (after KW.CMT is closed), else the last comment's nextComment
// is rewritten in place. REQUIRES: the caller has checked the text (not
// empty) and the points (-999999 to 999999). KW.USR cannot be opened: ErrorExit
// 5; the record cannot be read: 6; the link cannot be written: 7; any failure
// on KW.CMT, a looping chain included: 15.
void AppendComment(DoorFiles& files, int32_t recordNumber, DoorUser& user, std::string_view text,
                   int32_t points);

}  // namespace kw
