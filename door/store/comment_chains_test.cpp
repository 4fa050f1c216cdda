/*
 * Compares the chains summed in memory with SumComments run over the same records. For each start
 * link the two must agree on the sum, or Sum must give no value exactly where SumComments exits
 * with a code other than 0. A second test covers Load on an empty, a missing and an unreadable
 * file.
 */
#include "door/store/comment_chains.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "door/store/comments.h"
#include "door/store/door_users.h"
#include "testsupport/door/store/store_test_support.h"

namespace kw {
namespace {

using storetest::ExitCodeOf;
using storetest::StoreFixture;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Two users' chains interleaved (0 -> 2 -> 4 and 1 -> 3), one held at the top
// of the range (5 -> 6), a loop (7 -> 8 -> 7) and a link past the end (9).
const std::vector<CommentRecord> kComments = {
    {"a", 10, 2},   {"b", -5, 3},    {"c", 20, 4}, {"d", -7, -1}, {"e", 1, -9},
    {"f", kMax, 6}, {"g", kMax, -1}, {"h", 1, 8},  {"i", 1, 7},   {"j", 1, 10},
};

TEST(CommentChainsTest, SumsEveryChainAsSumCommentsDoes) {
  StoreFixture f;
  f.WriteDoorUsers({NewDoorUser("KARI")});
  f.WriteComments(kComments);
  CommentChains chains;
  ASSERT_TRUE(chains.Load(f.files));
  // Checked before the loop below, as SumComments opens and reads the same file itself and would
  // add to both counts.
  EXPECT_EQ(f.dos.OpenModes("KW.CMT"), std::vector<uint8_t>{0x12});
  EXPECT_EQ(f.dos.ReadCount("KW.CMT"), 1);
  for (const int32_t first : {-1, -2, 0, 1, 2, 4, 5, 7, 9}) {
    SCOPED_TRACE(first);
    DoorUser user = NewDoorUser("KARI");
    user.firstComment = first;
    int32_t expected = 0;
    const int code = ExitCodeOf([&] { expected = SumComments(f.files, user); });
    const std::optional<int32_t> sum = chains.Sum(first);
    EXPECT_EQ(sum.has_value(), code == 0);
    if (code == 0) {
      EXPECT_EQ(*sum, expected);
    }
  }
  // 10 + 20 + 1: the link -9 of record 4 ends the chain just as -1 does.
  EXPECT_EQ(chains.Sum(0), 31);
  EXPECT_EQ(chains.Sum(5), kMax);
  EXPECT_FALSE(chains.Sum(7).has_value()) << "a loop";
  EXPECT_FALSE(chains.Sum(9).has_value()) << "a link past the end";
}

TEST(CommentChainsTest, AnEmptyFileHasOnlyEmptyChainsAndAMissingOneFails) {
  StoreFixture f;
  f.WriteComments({});
  CommentChains chains;
  ASSERT_TRUE(chains.Load(f.files));
  // With no bytes to fetch, Load skips the block read and still succeeds.
  EXPECT_EQ(f.dos.ReadCount("KW.CMT"), 0);
  EXPECT_EQ(chains.Sum(-1), 0);
  EXPECT_FALSE(chains.Sum(0).has_value());

  f.Remove("KW.CMT");
  EXPECT_FALSE(CommentChains().Load(f.files));
  f.WriteComments(kComments);
  // The file is back, so the open succeeds and the false comes from the failed block read.
  f.dos.FailReadNumber("KW.CMT", 1);
  EXPECT_FALSE(CommentChains().Load(f.files));
}

}  // namespace
}  // namespace kw
