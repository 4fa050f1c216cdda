/*
 * Converts a comment between its struct and its record, field by field at the fixed offsets of
 * comment_layout.
 */
#include "door/store/comment_record.h"

#include "common/coding.h"

namespace kw {

using namespace comment_layout;

CommentBytes EncodeCommentRecord(const CommentRecord& comment) {
  CommentBytes record{};
  EncodeCountedString(record, kText, kCommentTextCapacity, comment.text);
  EncodeSigned32(record, kPoints, comment.points);
  EncodeSigned32(record, kNextComment, comment.nextComment);
  return record;
}

// The span carries its length in its type, so no size check is needed here.
CommentRecord DecodeCommentRecord(std::span<const uint8_t, kCommentRecordLength> record) {
  CommentRecord comment;
  comment.text = DecodeCountedString(record, kText, kCommentTextCapacity);
  comment.points = DecodeSigned32(record, kPoints);
  comment.nextComment = DecodeSigned32(record, kNextComment);
  return comment;
}

}  // namespace kw
