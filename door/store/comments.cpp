#include "door/store/comments.h"

#include <optional>

#include "common/coding.h"
#include "common/saturate.h"
#include "door/core/door_exit.h"
#include "door/store/comment_chain.h"
#include "door/store/door_users.h"

namespace kw {

namespace {

// KW.CMT open, as a chain's source: each record read where the walk needs it.
class OpenCommentFile {
 public:
  explicit OpenCommentFile(RecordFile& file) : file_(file) {
    const std::optional<int32_t> count = file_.RecordCount();
    if (!count) ErrorExit(DoorError::exComments);
    recordCount_ = *count;
  }

  int64_t RecordCount() const { return recordCount_; }
  const CommentBytes* At(int32_t number) {
    return file_.ReadRecord(number, bytes_) ? &bytes_ : nullptr;
  }
  static int32_t NextOf(const CommentBytes& bytes) {
    return DecodeSigned32(bytes, comment_layout::kNextComment);
  }

 private:
  RecordFile& file_;
  int32_t recordCount_ = 0;
  CommentBytes bytes_{};
};

}  // namespace

int32_t SumComments(DoorFiles& files, const DoorUser& user, const CommentVisitor& visitor) {
  RecordFile file = files.OpenWithRetry(dfComments, true);
  if (!file) ErrorExit(DoorError::exComments);
  OpenCommentFile source(file);
  // At most INT32_MAX records of at most 2^31 points each: no overflow here.
  int64_t total = 0;
  const bool whole =
      WalkCommentChain(source, user.firstComment, [&](int32_t, const CommentBytes& bytes) {
        const CommentRecord comment = DecodeCommentRecord(bytes);
        total += comment.points;
        if (visitor) visitor(comment);
      });
  if (!whole) ErrorExit(DoorError::exComments);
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
  OpenCommentFile source(file);
  const auto newNumber = static_cast<int32_t>(source.RecordCount());

  // The last comment is rewritten as read, but for its link.
  CommentBytes last{};
  int32_t lastNumber = -1;
  const bool whole =
      WalkCommentChain(source, user.firstComment, [&](int32_t number, const CommentBytes& bytes) {
        last = bytes;
        lastNumber = number;
      });
  if (!whole) ErrorExit(DoorError::exComments);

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
