#include "door/store/comments.h"

#include <optional>

#include "common/coding.h"
#include "common/saturate.h"
#include "door/core/door_exit.h"
#include "door/store/door_users.h"

namespace kw {

namespace {

// Walks a chain in an open KW.CMT. Every record of a chain is a different
// record of the file, so a walk longer than the file is a loop.
class ChainWalk {
 public:
  ChainWalk(RecordFile& file, int32_t firstComment) : file_(file), link_(firstComment) {
    const std::optional<int32_t> count = file_.RecordCount();
    if (!count) ErrorExit(DoorError::exComments);
    recordCount_ = *count;
  }

  int32_t recordCount() const { return recordCount_; }
  // The next comment's bytes and number; false at the end of the chain.
  bool Next(CommentBytes& bytes, int32_t& number) {
    if (link_ < 0) return false;
    if (visited_ >= recordCount_) ErrorExit(DoorError::exComments);
    if (!file_.ReadRecord(link_, bytes)) ErrorExit(DoorError::exComments);
    ++visited_;
    number = link_;
    link_ = DecodeSigned32(bytes, comment_layout::kNextComment);
    return true;
  }

 private:
  RecordFile& file_;
  int32_t link_;
  int32_t recordCount_ = 0;
  int32_t visited_ = 0;
};

}  // namespace

int32_t SumComments(DoorFiles& files, const DoorUser& user, const CommentVisitor& visitor) {
  RecordFile file = files.OpenWithRetry(dfComments, true);
  if (!file) ErrorExit(DoorError::exComments);
  ChainWalk walk(file, user.firstComment);
  // At most INT32_MAX records of at most 2^31 points each: no overflow here.
  int64_t total = 0;
  CommentBytes bytes{};
  int32_t number = 0;
  while (walk.Next(bytes, number)) {
    const CommentRecord comment = DecodeCommentRecord(bytes);
    total += comment.points;
    if (visitor) visitor(comment);
  }
  return SaturateToInt32(total);
}

void AppendComment(DoorFiles& files, int32_t recordNumber, DoorUser& user, std::string_view text,
                   int32_t points) {
  // KW.USR first and held, as UPGRADE takes the two files: two gifts to one
  // user then queue here, and each walks the chain as it is on disk now, not
  // from a copy read before the other gift was linked.
  RecordFile users = files.OpenWithRetry(dfDoorUsers, true);
  if (!users) ErrorExit(DoorError::exDoorUsersOpen);
  DoorUserBytes userRecord{};
  if (!users.ReadRecord(recordNumber, userRecord)) ErrorExit(DoorError::exDoorUsersRead);
  user.firstComment = DecodeSigned32(userRecord, door_user_layout::kFirstComment);

  RecordFile file = files.OpenWithRetry(dfComments, true);
  if (!file) ErrorExit(DoorError::exComments);
  ChainWalk walk(file, user.firstComment);
  const int32_t newNumber = walk.recordCount();

  // The last comment is rewritten as read, but for its link.
  CommentBytes last{};
  int32_t lastNumber = -1;
  int32_t number = 0;
  while (walk.Next(last, number)) lastNumber = number;

  const CommentRecord added = {Text(text), points, -1};
  if (!file.WriteRecord(newNumber, EncodeCommentRecord(added))) ErrorExit(DoorError::exComments);
  if (lastNumber >= 0) {
    EncodeSigned32(last, comment_layout::kNextComment, newNumber);
    if (!file.WriteRecord(lastNumber, last)) ErrorExit(DoorError::exComments);
  }
  if (file.Close() != platform::deOk) ErrorExit(DoorError::exComments);

  if (lastNumber < 0) {
    // Only the link: every other byte of the record goes back as read.
    EncodeSigned32(userRecord, door_user_layout::kFirstComment, newNumber);
    if (!users.WriteRecord(recordNumber, userRecord)) ErrorExit(DoorError::exDoorUsersWrite);
    user.firstComment = newNumber;
  }
  if (users.Close() != platform::deOk) ErrorExit(DoorError::exDoorUsersWrite);
}

}  // namespace kw
