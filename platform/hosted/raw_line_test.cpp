/*
 * Feeds byte strings through RawLine and compares the keys that come out with a table. Each wire
 * string is received in two reads at every split point, since the CR that swallows an LF may
 * arrive in an earlier read than the LF. A separate test checks that sending and modem state pass
 * through unfiltered.
 */
#include "platform/hosted/raw_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_line.h"
#include "testsupport/platform/hosted/split_reads.h"

namespace kw::platform::hosted {
namespace {

using sim::SimLine;

struct RawCase {
  const char* name;
  std::string wire;
  std::string keys;
};

// Strings that hold a NUL are given an explicit length, as a plain literal would end at it.
const RawCase kCases[] = {
    {"PlainBytesAsTheyCome", std::string("ab\0\xFF\x7F\b", 6), std::string("ab\0\xFF\x7F\b", 6)},
    {"CrLfIsOneEnter", "a\r\nb", "a\rb"},
    {"LoneLfStaysAKey", "\n", "\n"},
    {"LfNotDirectlyAfterCrStays", "\r \n", "\r \n"},
    {"OnlyTheFirstLfGoes", "\r\n\n", "\r\n"},
    {"EveryCrIsAnEnter", "\r\r\n\r", "\r\r\r"},
    {"LfCrStaysAsItIs", "\n\r", "\n\r"},
    {"CrNulKeepsTheNul", std::string("\r\0", 2), std::string("\r\0", 2)},
};

class RawLineTest : public ::testing::TestWithParam<RawCase> {};

// Whole, and split into two reads at every position: the same keys.
TEST_P(RawLineTest, SameKeysWhenSplitAtEveryPosition) {
  const std::string& wire = GetParam().wire;
  // The last round, split == wire.size(), is the unsplit case: nothing is left for the second
  // read.
  for (size_t split = 1; split <= wire.size(); ++split) {
    SplitReceipt receipt = ReceiveInTwoReads<RawLine>(wire, split);
    EXPECT_EQ(receipt.data, GetParam().keys) << SplitName(wire, split);
    EXPECT_EQ(receipt.sent, "") << SplitName(wire, split);
  }
}

INSTANTIATE_TEST_SUITE_P(Wire, RawLineTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RawCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(RawLine, SendsAsItIsAndPassesModemStateThrough) {
  auto transport = std::make_unique<SimLine>();
  // Taken before the move: afterwards the line owns the transport, and this reference holds only
  // while the line lives.
  SimLine& wire = *transport;
  RawLine line(std::move(transport));
  for (char c : std::string("\r\n\xFF")) line.Send(static_cast<uint8_t>(c));
  EXPECT_EQ(wire.sent(), "\r\n\xFF");
  wire.SetCarrier(false);
  EXPECT_FALSE(line.CarrierDetect());
  line.SetSpeed(9600);
  EXPECT_EQ(line.Speed(), 9600u);
}

}  // namespace
}  // namespace kw::platform::hosted
