#include "door/store/comment_chains.h"

#include <span>

#include "common/coding.h"
#include "common/saturate.h"
#include "door/store/comment_record.h"

namespace kw {

bool CommentChains::Load(DoorFiles& files) {
  RecordFile file = files.OpenWithRetry(dfComments, true);
  if (!file) return false;
  const std::optional<int32_t> count = file.RecordCount();
  if (!count) return false;
  bytes_.resize(static_cast<size_t>(*count) * kCommentRecordLength);
  if (!bytes_.empty()) {
    const std::optional<size_t> read = file.ReadBlock(0, bytes_);
    if (!read || *read != bytes_.size()) return false;
  }
  recordCount_ = *count;
  return true;
}

std::optional<int32_t> CommentChains::Sum(int32_t firstComment) const {
  // At most INT32_MAX records of at most 2^31 points each: no overflow here.
  int64_t total = 0;
  int32_t visited = 0;
  for (int32_t link = firstComment; link >= 0;) {
    // Every record of a chain is a different record of the file.
    if (visited >= recordCount_ || link >= recordCount_) return std::nullopt;
    ++visited;
    const std::span<const uint8_t> record = std::span<const uint8_t>(bytes_).subspan(
        static_cast<size_t>(link) * kCommentRecordLength, kCommentRecordLength);
    total += DecodeSigned32(record, comment_layout::kPoints);
    link = DecodeSigned32(record, comment_layout::kNextComment);
  }
  return SaturateToInt32(total);
}

}  // namespace kw
