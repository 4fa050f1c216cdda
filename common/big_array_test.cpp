#include "common/big_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

namespace kw {
namespace {

// A source that lends from the heap and keeps count.
std::map<void*, size_t>& Lent() {
  static std::map<void*, size_t> lent;
  return lent;
}
void* LendBlock(size_t bytes) {
  void* block = ::operator new(bytes);
  Lent()[block] = bytes;
  return block;
}
void TakeBack(void* block, size_t bytes) {
  ASSERT_EQ(Lent().count(block), 1u);
  EXPECT_EQ(Lent()[block], bytes);
  Lent().erase(block);
  ::operator delete(block);
}

TEST(BigArray, BigBlocksComeFromTheSourceAndGoBackToIt) {
  ASSERT_TRUE(UseBlockSource({LendBlock, TakeBack}));
  {
    BigArray<uint32_t> small(100'000, 7);  // 400 KB: the heap's
    EXPECT_TRUE(Lent().empty());
    BigArray<int32_t> grown;
    for (int32_t i = 0; i < 400'000; ++i) grown.push_back(i);
    EXPECT_EQ(Lent().size(), 1u);  // the blocks it grew out of went back
    EXPECT_EQ(Lent().begin()->second, grown.capacity() * sizeof(int32_t));
    for (int32_t i = 0; i < 400'000; i += 997) ASSERT_EQ(grown[static_cast<size_t>(i)], i);
    EXPECT_EQ(small[99'999], 7u);
    // Not while a block of this source is out.
    EXPECT_FALSE(UseBlockSource({}));
  }
  EXPECT_TRUE(Lent().empty());
  EXPECT_TRUE(UseBlockSource({}));
  BigArray<uint8_t> fromTheHeap(kBigBlockFrom);
  EXPECT_TRUE(Lent().empty());
}

}  // namespace
}  // namespace kw
