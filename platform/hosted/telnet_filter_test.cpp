#include "platform/hosted/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/sim/sim_line.h"

namespace kw::platform::hosted {
namespace {

using sim::SimLine;

const std::string kIac = "\xFF";
const std::string kSe = "\xF0";
const std::string kSb = "\xFA";
const std::string kWill = "\xFB";
const std::string kDo = "\xFD";
const std::string kDont = "\xFE";
const std::string kNop = "\xF1";
const std::string kNul(1, '\0');

struct FilterCase {
  const char* name;
  std::string wire;
  std::string data;
};

const FilterCase kCases[] = {
    {"PlainBytes", "abc\x01\x7F\x80", "abc\x01\x7F\x80"},
    {"DoubledIacIsOneByte", "a" + kIac + kIac + "b", "a\xFF" "b"},
    {"NegotiationsVanish", "x" + kIac + kWill + "\x01" + kIac + kDo + "\x03" + kIac + kDont + kIac + "y",
     "xy"},
    {"TwoByteCommandsVanish", "1" + kIac + kNop + "2" + kIac + kSe + "3", "123"},
    {"SubnegotiationVanishes", "a" + kIac + kSb + "\x18" + kNul + "xterm" + kIac + kSe + "b", "ab"},
    {"EscapedIacInsideSubnegotiation", kIac + kSb + "\x1F" + kIac + kIac + kSe + kIac + kSe + "z",
     "z"},
    {"SubnegotiationCutShortByACommand", kIac + kSb + "\x18" "ab" + kIac + kWill + "\x01" "c", "c"},
    {"CrNulIsCr", "\r" + kNul + "n", "\rn"},
    {"CrLfStays", "\r\n", "\r\n"},
    {"NulWithoutCrStays", kNul + "\r\r" + kNul, kNul + "\r\r"},
    {"CrThenCommandThenNul", "\r" + kIac + kNop + kNul, "\r" + kNul},
};

class TelnetFilterTest : public ::testing::TestWithParam<FilterCase> {};

std::string FeedAll(TelnetFilter& filter, const std::string& wire) {
  std::string data;
  for (char c : wire) {
    if (std::optional<uint8_t> byte = filter.Feed(static_cast<uint8_t>(c))) {
      data.push_back(static_cast<char>(*byte));
    }
  }
  return data;
}

TEST_P(TelnetFilterTest, RemovesProtocol) {
  TelnetFilter filter;
  EXPECT_EQ(FeedAll(filter, GetParam().wire), GetParam().data);
}

// The line's reads end wherever the caller's packets end: every split of the
// wire into two reads must give the same data.
TEST_P(TelnetFilterTest, SameDataWhenSplitAtEveryPosition) {
  const std::string& wire = GetParam().wire;
  for (size_t split = 0; split <= wire.size(); ++split) {
    auto owned = std::make_unique<SimLine>();
    SimLine* transport = owned.get();
    TelnetLine line(std::move(owned));
    std::string data;
    transport->Script(wire.substr(0, split));
    while (std::optional<uint8_t> byte = line.Receive()) data.push_back(static_cast<char>(*byte));
    transport->Script(wire.substr(split));
    while (std::optional<uint8_t> byte = line.Receive()) data.push_back(static_cast<char>(*byte));
    EXPECT_EQ(data, GetParam().data) << "split at " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(Wire, TelnetFilterTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FilterCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(TelnetLine, DoublesIacWhenSending) {
  auto transport = std::make_unique<SimLine>();
  SimLine& wire = *transport;
  TelnetLine line(std::move(transport));
  for (char c : std::string("a\xFF" "b")) line.Send(static_cast<uint8_t>(c));
  EXPECT_EQ(wire.sent(), "a\xFF\xFF" "b");
}

TEST(TelnetLine, PassesModemStateThrough) {
  auto transport = std::make_unique<SimLine>();
  SimLine& wire = *transport;
  TelnetLine line(std::move(transport));
  wire.SetCarrier(false);
  EXPECT_FALSE(line.CarrierDetect());
  line.SetSpeed(9600);
  EXPECT_EQ(wire.Speed(), 9600u);
  line.RaiseDtrRts();
  EXPECT_EQ(wire.raiseCount(), 1);
}

}  // namespace
}  // namespace kw::platform::hosted
