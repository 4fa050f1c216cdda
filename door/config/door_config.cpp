/*
 * Turns the configuration into its fixed-length record and back, supplies defaults, and loads and
 * saves that record at the start of its file. EncodeConfig and DecodeConfig mirror each other
 * through the offsets in config_layout, while the rules values go through kRulesValues. A field
 * added to one must be added to the other, or a load followed by a save loses it. Loading and
 * saving end through ErrorExit with exConfig when the file fails them.
 */
#include "door/config/door_config.h"

#include <algorithm>

#include "common/coding.h"
#include "door/config/rules_values.h"
#include "door/core/door_exit.h"
#include "door/store/door_file.h"

namespace kw {

using namespace config_layout;

namespace {

// N is deduced from the array, so the length cannot differ from the field's. The caller must keep
// offset + N within the record, as subspan does not check it.
template <size_t N>
void EncodeBytes(std::span<uint8_t> record, size_t offset, const ReservedBytes<N>& bytes) {
  std::ranges::copy(bytes, record.subspan(offset, N).begin());
}

template <size_t N>
void DecodeBytes(std::span<const uint8_t> record, size_t offset, ReservedBytes<N>& bytes) {
  std::ranges::copy(record.subspan(offset, N), bytes.begin());
}

// A node table of counted strings, node n at offset + (n - 1) * (capacity + 1).
void EncodeNodeTexts(std::span<uint8_t> record, size_t offset, size_t capacity,
                     const OneBasedTable<Text, kNodeTableSize>& table) {
  for (int node = 1; node <= kNodeTableSize; ++node) {
    // The extra 1 is the length byte: with capacity 3, node 2 of nodeBaseAddress starts at 161 + 1
    // * 4 = 165.
    const size_t at = offset + static_cast<size_t>(node - 1) * (capacity + 1);
    EncodeCountedString(record, at, capacity, table[node]);
  }
}

void DecodeNodeTexts(std::span<const uint8_t> record, size_t offset, size_t capacity,
                     OneBasedTable<Text, kNodeTableSize>& table) {
  for (int node = 1; node <= kNodeTableSize; ++node) {
    const size_t at = offset + static_cast<size_t>(node - 1) * (capacity + 1);
    table[node] = DecodeCountedString(record, at, capacity);
  }
}

// Switches as 0 or 1; on when their byte is anything but 0.
void EncodeRulesValues(std::span<uint8_t> record, const DoorConfig& config) {
  for (const RulesValue& value : kRulesValues) {
    if (value.IsSwitch()) {
      record[value.offset()] = static_cast<uint8_t>(value.Held(config));
    } else {
      EncodeSigned16(record, value.offset(), value.Held(config));
    }
  }
}

// A switch byte such as 5 is held as 1 and so is written back as 1; a decoded record need not
// encode to the same bytes.
void DecodeRulesValues(std::span<const uint8_t> record, DoorConfig& config) {
  for (const RulesValue& value : kRulesValues) {
    if (value.IsSwitch()) {
      value.Hold(config, record[value.offset()] != 0 ? 1 : 0);
    } else {
      value.Hold(config, DecodeSigned16(record, value.offset()));
    }
  }
}

}  // namespace

ConfigBytes EncodeConfig(const DoorConfig& config) {
  // Zeroed first, so a byte that no step below writes is 0.
  ConfigBytes record{};
  const std::span<uint8_t> r(record);
  EncodeCountedString(r, kBbsName, kBbsNameCapacity, config.bbsName);
  EncodeBytes(r, kReserved1, config.reserved1);
  EncodeCountedString(r, kMbbsDirectory, kMbbsDirectoryCapacity, config.mbbsDirectory);
  EncodeCountedString(r, kHardwareFlowSetting, 1, config.hardwareFlowSetting);
  EncodeNodeTexts(r, kNodeComPort, kComPortCapacity, config.nodeComPort);
  EncodeNodeTexts(r, kNodeBaseAddress, kBaseAddressCapacity, config.nodeBaseAddress);
  EncodeNodeTexts(r, kNodeIrq, kIrqCapacity, config.nodeIrq);
  r[kNodeCount] = config.nodeCount;
  EncodeBytes(r, kReserved2, config.reserved2);

  EncodeRulesValues(r, config);
  EncodeBytes(r, kReserved3, config.reserved3);
  EncodeBytes(r, kReserved4, config.reserved4);
  EncodeBytes(r, kReserved5, config.reserved5);
  EncodeBytes(r, kReserved6, config.reserved6);
  EncodeBytes(r, kReserved7, config.reserved7);
  return record;
}

DoorConfig DecodeConfig(std::span<const uint8_t, kConfigRecordLength> record) {
  DoorConfig config;
  // The parameter's type fixes the length at 917; the helpers take a span of any length, so it is
  // widened here.
  const std::span<const uint8_t> r(record);
  config.bbsName = DecodeCountedString(r, kBbsName, kBbsNameCapacity);
  DecodeBytes(r, kReserved1, config.reserved1);
  config.mbbsDirectory = DecodeCountedString(r, kMbbsDirectory, kMbbsDirectoryCapacity);
  config.hardwareFlowSetting = DecodeCountedString(r, kHardwareFlowSetting, 1);
  DecodeNodeTexts(r, kNodeComPort, kComPortCapacity, config.nodeComPort);
  DecodeNodeTexts(r, kNodeBaseAddress, kBaseAddressCapacity, config.nodeBaseAddress);
  DecodeNodeTexts(r, kNodeIrq, kIrqCapacity, config.nodeIrq);
  config.nodeCount = r[kNodeCount];
  DecodeBytes(r, kReserved2, config.reserved2);
  DecodeRulesValues(r, config);
  DecodeBytes(r, kReserved3, config.reserved3);
  DecodeBytes(r, kReserved4, config.reserved4);
  DecodeBytes(r, kReserved5, config.reserved5);
  DecodeBytes(r, kReserved6, config.reserved6);
  DecodeBytes(r, kReserved7, config.reserved7);
  return config;
}

void SetConfigDefaults(DoorConfig& config) {
  // Must come first: it clears the earlier values, reserved bytes and rules values included, and
  // would wipe the defaults set below.
  config = DoorConfig{};
  config.mbbsDirectory = "C:\\BBS\\MAIN\\";
  config.hardwareFlowSetting = "Y";
  config.nodeCount = 3;
  config.nodeComPort.Fill("0");
  config.nodeBaseAddress.Fill("3E8");
  config.nodeIrq.Fill("5");
}

void LoadConfig(DoorFiles& files, DoorConfig& config) {
  RecordFile file = files.OpenWithRetry(dfConfig, false);
  if (!file) ErrorExit(DoorError::exConfig);
  // The bytes go into a local record, and config is assigned only after a full read, so a failed
  // load leaves the caller's values alone.
  ConfigBytes record{};
  if (!file.ReadRecord(0, record)) ErrorExit(DoorError::exConfig);
  config = DecodeConfig(record);
}

void SaveConfig(DoorFiles& files, DoorConfig& config) {
  RecordFile file = files.OpenWithRetry(dfConfig, true);
  // Creating also serves a file that exists but could not be opened; its old contents, any tail
  // past the record included, are then gone.
  if (!file) file = files.Create(dfConfig);
  if (!file) ErrorExit(DoorError::exConfig);
  // Cleared in the caller's object and not in a copy, so memory and file agree after the save.
  // This happens only once a file is open.
  config.reserved1.fill(0);
  if (!file.WriteRecord(0, EncodeConfig(config))) ErrorExit(DoorError::exConfig);
  // A write can be accepted and its loss reported only on closing, so the save counts as done only
  // when Close succeeds.
  if (file.Close() != platform::deOk) ErrorExit(DoorError::exConfig);
}

}  // namespace kw
