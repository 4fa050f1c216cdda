/*
 * Pins the stored form of a comment: its length, the exact bytes of one record and the way back,
 * and the cut of overlong text.
 */
#include "door/store/comment_record.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/door/store/store_test_support.h"

namespace kw {
namespace {

using storetest::Bytes;

TEST(CommentRecordTest, RecordLengthIs85) {
  static_assert(kCommentRecordLength == 85);
  EXPECT_EQ(sizeof(CommentBytes), 85u);
}

TEST(CommentRecordTest, EncodingOutput) {
  // The text has 12 characters (0x0C), and 64 zero bytes fill up its 76. The four different bytes
  // of the link show the low byte going first; -999999 is 0xFFF0BDC1.
  const CommentRecord comment = {"Good uploads", -999999, 0x01020304};
  // clang-format off
  const std::string expected = std::string("\x0C" "Good uploads") + std::string(64, '\0')  // 0x00
                               + "\xC1\xBD\xF0\xFF"                                     // 0x4D
                               + "\x04\x03\x02\x01";                                    // 0x51
  // clang-format on
  EXPECT_EQ(Bytes(EncodeCommentRecord(comment)), expected);

  CommentBytes record{};
  std::copy_n(expected.begin(), record.size(), record.begin());
  EXPECT_EQ(DecodeCommentRecord(record), comment);
}

TEST(CommentRecordTest, TextIsCutTo76BothWays) {
  const std::string text(80, 'x');
  const CommentBytes record = EncodeCommentRecord({text, 1, -1});
  EXPECT_EQ(record[0], 76);
  EXPECT_EQ(DecodeCommentRecord(record).text, std::string(76, 'x'));

  CommentBytes damaged = record;
  damaged[0] = 255;  // a length past the field reads as the field
  EXPECT_EQ(DecodeCommentRecord(damaged).text, std::string(76, 'x'));
  // Points are read at their own offset, so a damaged length does not shift them.
  EXPECT_EQ(DecodeCommentRecord(damaged).points, 1);
}

}  // namespace
}  // namespace kw
