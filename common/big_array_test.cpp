#include "common/big_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

namespace kw {
namespace {

// A source that lends from the heap and keeps count.
std::map<void*, size_t>& Lent() {
  static std::map<void*, size_t> lent;
  return lent;
}
void* LendBlock(size_t bytes) {
  void* block = ::operator new (bytes, std::align_val_t{kBlockAlignment});
  Lent()[block] = bytes;
  return block;
}
void TakeBack(void* block, size_t bytes) {
  ASSERT_EQ(Lent().count(block), 1u);
  EXPECT_EQ(Lent()[block], bytes);
  Lent().erase(block);
  ::operator delete (block, std::align_val_t{kBlockAlignment});
}

TEST(BigArray, BigBlocksComeFromTheSourceAndGoBackToIt) {
  ASSERT_TRUE(UseBlockSource({LendBlock, TakeBack}));
  {
    BigArray<uint32_t> small(2'000, 7);  // 8 KB: the heap's
    EXPECT_TRUE(Lent().empty());
    BigArray<int32_t> grown;
    for (int32_t i = 0; i < 400'000; ++i) grown.push_back(i);
    EXPECT_EQ(Lent().size(), 1u);  // the blocks it grew out of went back
    EXPECT_EQ(Lent().begin()->second, grown.capacity() * sizeof(int32_t));
    for (int32_t i = 0; i < 400'000; i += 997) ASSERT_EQ(grown[static_cast<size_t>(i)], i);
    EXPECT_EQ(small[1'999], 7u);
    // Not while a block of this source is out.
    EXPECT_FALSE(UseBlockSource({}));
  }
  EXPECT_TRUE(Lent().empty());
  EXPECT_TRUE(UseBlockSource({}));
  BigArray<uint8_t> fromTheHeap(kBigBlockFrom);
  EXPECT_TRUE(Lent().empty());
}

TEST(BigArray, EveryBlockStartsOnACacheLine) {
  // Several live at once, of sizes a heap would place anywhere, on either
  // side of kBigBlockFrom.
  std::vector<BlockBuffer> buffers;
  for (size_t size : std::initializer_list<size_t>{1, 17, 96, 1000, 4096, 16383, 16384, 98304}) {
    buffers.emplace_back(size, uint8_t{0xA5});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffers.back().data()) % kBlockAlignment, 0u) << size;
  }
  BlockBuffer grown(3);
  grown.resize(70000);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(grown.data()) % kBlockAlignment, 0u);
  EXPECT_EQ(buffers[2][95], 0xA5);
}

}  // namespace
}  // namespace kw
