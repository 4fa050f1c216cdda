// One extra-points comment, KW.CMT: 85 bytes per comment, in the order of
// writing; never deleted or moved. A user's comments form a chain from
// firstComment of the user's DoorUser through nextComment; the chains of
// different users lie interleaved in the file.
//
//   0x00 text         counted string, capacity 76: the comment as typed
//   0x4D points       32-bit signed: -999999 to 999999
//   0x51 nextComment  32-bit signed: the same user's next comment; any
//                     negative value (-1 as written) ends the chain
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/counted_string.h"

namespace kw {

inline constexpr size_t kCommentRecordLength = 85;
inline constexpr size_t kCommentTextCapacity = 76;

namespace comment_layout {
inline constexpr size_t kText = 0x00;
inline constexpr size_t kPoints = 0x4D;
inline constexpr size_t kNextComment = 0x51;

static_assert(kPoints == kText + 1 + kCommentTextCapacity);
static_assert(kNextComment + 4 == kCommentRecordLength);
}  // namespace comment_layout

struct CommentRecord {
  Text text;
  int32_t points = 0;
  int32_t nextComment = -1;

  bool operator==(const CommentRecord&) const = default;
};

using CommentBytes = std::array<uint8_t, kCommentRecordLength>;

// The text is stored cut to 76 characters, the bytes past its length zero.
CommentBytes EncodeCommentRecord(const CommentRecord& comment);
// A length byte above 76 reads as 76.
CommentRecord DecodeCommentRecord(std::span<const uint8_t, kCommentRecordLength> record);

}  // namespace kw
