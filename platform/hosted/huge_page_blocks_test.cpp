#include "platform/hosted/huge_page_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kw::platform::hosted {
namespace {

// The "THPeligible" of the mapping that holds `address` in /proc/self/smaps:
// whether the kernel may back it with huge pages. -1 when not found.
int HugePageEligible(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t start = 0;
    uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-') {
      inside = start <= at && at < end;
    } else if (inside && line.starts_with("THPeligible:")) {
      return std::stoi(line.substr(12));
    }
  }
  return -1;
}

bool HugePagesOff() {
  std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(enabled, modes);
  return modes.empty() || modes.find("[never]") != std::string::npos;
}

// Each test's big arrays come from huge pages, and all of them are given
// back by its end.
class HugePageBlocksTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(UseBlockSource(HugePageBlocks())); }
  void TearDown() override { EXPECT_TRUE(UseBlockSource({})); }
};

TEST_F(HugePageBlocksTest, ABigBlockIsAlignedAndMayBeBackedByHugePages) {
  BigArray<uint32_t> big(3 * kHugePageBytes / sizeof(uint32_t));
  ASSERT_EQ(reinterpret_cast<uintptr_t>(big.data()) % kHugePageBytes, 0u);
  for (size_t i = 0; i < big.size(); i += 1024) big[i] = static_cast<uint32_t>(i);
  EXPECT_EQ(big[1024 * 700], 1024u * 700);
  EXPECT_EQ(big.back(), 0u);  // value-initialised to the end
  if (HugePagesOff()) GTEST_SKIP() << "the kernel gives no huge pages";
  EXPECT_EQ(HugePageEligible(big.data()), 1);
}

TEST_F(HugePageBlocksTest, SmallBlocksComeFromTheHeap) {
  BigArray<uint32_t> small(1000, 7);
  EXPECT_EQ(small[999], 7u);
  if (HugePagesOff()) GTEST_SKIP() << "the kernel gives no huge pages";
  // A heap block shares its mapping, which is not marked.
  EXPECT_NE(HugePageEligible(small.data()), 1);
}

TEST_F(HugePageBlocksTest, BlocksBelowHalfAHugePageShareHugePages) {
  // Thirty-two of the smallest blocks: most of them in one huge page (a
  // page holds 128; blocks other tests gave back may serve a few).
  std::vector<BigArray<uint8_t>> blocks;
  std::map<uintptr_t, int> perPage;
  for (uint8_t i = 0; i < 32; ++i) {
    blocks.emplace_back(kBigBlockFrom, i);
    const auto at = reinterpret_cast<uintptr_t>(blocks.back().data());
    EXPECT_EQ(at % kBigBlockFrom, 0u);
    ++perPage[at / kHugePageBytes];
  }
  int most = 0;
  for (const auto& [page, count] : perPage) most = std::max(most, count);
  EXPECT_GE(most, 16);
  for (uint8_t i = 0; i < 32; ++i) {
    ASSERT_EQ(blocks[i].front(), i);
    ASSERT_EQ(blocks[i].back(), i);
  }
  if (!HugePagesOff()) {
    EXPECT_EQ(HugePageEligible(blocks[5].data()), 1);
  }
}

TEST_F(HugePageBlocksTest, ABlockGivenBackServesTheNextOfItsSizeOnly) {
  BigArray<uint8_t> first(100'000, 1);  // a block of 128 KB
  BigArray<uint8_t> kept(100'000, 2);
  const uint8_t* const given = first.data();
  first = BigArray<uint8_t>();
  BigArray<uint8_t> larger(300'000, 3);  // 512 KB
  EXPECT_NE(larger.data(), given);
  BigArray<uint8_t> again(131'072, 4);
  EXPECT_EQ(again.data(), given);
  EXPECT_EQ(again.back(), 4);
  EXPECT_EQ(kept[99'999], 2);
  EXPECT_EQ(larger[299'999], 3);
}

TEST_F(HugePageBlocksTest, ContainersKeepTheirContentsAsTheyGrowPastAMegabyte) {
  BigArray<int32_t> grown;
  for (int32_t i = 0; i < 1'000'000; ++i) grown.push_back(i);
  for (int32_t i = 0; i < 1'000'000; i += 9973) ASSERT_EQ(grown[static_cast<size_t>(i)], i);
  grown.shrink_to_fit();
  EXPECT_EQ(grown.back(), 999'999);

  std::basic_string<char, std::char_traits<char>, BigArrayAllocator<char>> names;
  names.reserve(kBigBlockFrom + 1);
  for (int i = 0; i < 100'000; ++i) names.append("KÅRE ØSTBY");
  EXPECT_EQ(names.size(), 100'000u * std::string("KÅRE ØSTBY").size());
  EXPECT_EQ(std::string_view(names).substr(names.size() - 4), "STBY");
}

}  // namespace
}  // namespace kw::platform::hosted
