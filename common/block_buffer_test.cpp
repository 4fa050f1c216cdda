#include "common/block_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kw {
namespace {

TEST(BlockBuffer, EveryBufferStartsOnACacheLine) {
  // Several live at once, of sizes a heap would place anywhere.
  std::vector<BlockBuffer> buffers;
  for (size_t size : std::initializer_list<size_t>{1, 17, 96, 1000, 4096, 65536, 131072, 98304}) {
    buffers.emplace_back(size, uint8_t{0xA5});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffers.back().data()) % kBlockBufferAlignment, 0u)
        << size;
  }
  BlockBuffer grown(3);
  grown.resize(70000);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(grown.data()) % kBlockBufferAlignment, 0u);
  EXPECT_EQ(buffers[2][95], 0xA5);
}

}  // namespace
}  // namespace kw
