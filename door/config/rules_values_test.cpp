/*
 * Checks the rules table against EncodeConfig and DecodeConfig, one value at a time. Each round
 * sets a single field through Hold in a fresh DoorConfig and compares the whole record with that
 * of an untouched one, so a wrong offset, width or member shows as a byte out of place.
 */
#include "door/config/rules_values.h"

#include <gtest/gtest.h>

#include <string>

namespace kw {
namespace {

std::string Bytes(const ConfigBytes& record) { return std::string(record.begin(), record.end()); }

// A switch on; a number with a high and a low byte of its own.
int16_t Marker(const RulesValue& value) {
  // Number 5 gets -0x505, stored as FB FA: its two bytes differ, as they do for each number here,
  // so swapped bytes show up.
  return static_cast<int16_t>(value.IsSwitch() ? 1 : -0x101 * value.position());
}

TEST(RulesValuesTest, EachValueIsStoredInItsOwnBytesOfKwCfg) {
  const ConfigBytes empty = EncodeConfig(DoorConfig{});
  for (const RulesValue& value : kRulesValues) {
    SCOPED_TRACE(value.name());
    DoorConfig config;
    value.Hold(config, Marker(value));
    EXPECT_EQ(value.Held(config), Marker(value));

    ConfigBytes expected = empty;
    const auto marker = static_cast<uint16_t>(Marker(value));
    expected[value.offset()] = static_cast<uint8_t>(marker & 0xFF);
    if (value.width() == 2) expected[value.offset() + 1] = static_cast<uint8_t>(marker >> 8);
    const ConfigBytes record = EncodeConfig(config);
    EXPECT_EQ(Bytes(record), Bytes(expected));
    EXPECT_EQ(DecodeConfig(record), config) << "read back, and no other value touched";
  }
}

TEST(RulesValuesTest, ASwitchIsOnForAnythingButZero) {
  for (const RulesValue& value : kRulesValues) {
    if (!value.IsSwitch()) continue;
    SCOPED_TRACE(value.name());
    DoorConfig config;
    value.Hold(config, -1);
    EXPECT_EQ(value.Held(config), 1);
    value.Hold(config, 0);
    EXPECT_EQ(value.Held(config), 0);

    // The byte is set in the record itself, because a switch set through Hold is encoded as 0 or
    // 1.
    ConfigBytes record{};
    record[value.offset()] = 0xFF;
    const DoorConfig decoded = DecodeConfig(record);
    EXPECT_EQ(value.Held(decoded), 1) << "a boolean byte other than 0 reads as true";
    EXPECT_EQ(EncodeConfig(decoded)[value.offset()], 1) << "and is stored as 1";
  }
}

}  // namespace
}  // namespace kw
