/*
 * Loads KW.CMT into memory in large blocks, keeping from each record the two fields that
 * CommentChains::Sum walks. Sum is meaningful only after Load returned true, as a failed Load may
 * leave just part of the links.
 */
#include "door/store/comment_chains.h"

#include <algorithm>
#include <span>

#include "common/big_array.h"
#include "common/coding.h"
#include "door/store/comment_record.h"

namespace kw {

namespace {

// 64 KB a read; a whole number of 64-byte lines, so every read starts where
// the buffer does within a line.
constexpr size_t kRecordsPerRead = 768;
static_assert(kRecordsPerRead * kCommentRecordLength % kBlockAlignment == 0);

}  // namespace

bool CommentChains::Load(DoorFiles& files) {
  RecordFile file = files.OpenWithRetry(dfComments, true);
  if (!file) return false;
  const std::optional<int32_t> count = file.RecordCount();
  if (!count) return false;
  // A repeated Load starts afresh; record r must end up at links_[r].
  links_.clear();
  links_.reserve(static_cast<size_t>(*count));
  const size_t total = static_cast<size_t>(*count);
  // A file under 768 records gets a smaller buffer.
  BlockBuffer block(std::min(total, kRecordsPerRead) * kCommentRecordLength);
  for (size_t first = 0; first < total; first += kRecordsPerRead) {
    // With 1000 records the reads take 768, then 232.
    const size_t records = std::min(total - first, kRecordsPerRead);
    const std::span<uint8_t> bytes(block.data(), records * kCommentRecordLength);
    const std::optional<size_t> read =
        file.ReadBlock(static_cast<int64_t>(first * kCommentRecordLength), bytes);
    // A short read counts as a failure too.
    if (!read || *read != bytes.size()) return false;
    for (size_t r = 0; r < records; ++r) {
      const std::span<const uint8_t> record =
          bytes.subspan(r * kCommentRecordLength, kCommentRecordLength);
      links_.push_back(Link{DecodeSigned32(record, comment_layout::kPoints),
                            DecodeSigned32(record, comment_layout::kNextComment)});
    }
  }
  return true;
}

}  // namespace kw
