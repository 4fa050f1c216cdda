#include "door/config/door_config.h"

#include <algorithm>

#include "common/coding.h"
#include "door/store/door_file.h"
#include "door/terminal/door_exit.h"

namespace kw {

using namespace config_layout;

namespace {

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

void EncodeSteps(std::span<uint8_t> record, size_t offset,
                 const OneBasedTable<int16_t, kTimeSteps>& steps) {
  for (int step = 1; step <= kTimeSteps; ++step) {
    EncodeSigned16(record, offset + static_cast<size_t>(step - 1) * 2, steps[step]);
  }
}

void DecodeSteps(std::span<const uint8_t> record, size_t offset,
                 OneBasedTable<int16_t, kTimeSteps>& steps) {
  for (int step = 1; step <= kTimeSteps; ++step) {
    steps[step] = DecodeSigned16(record, offset + static_cast<size_t>(step - 1) * 2);
  }
}

uint8_t BooleanByte(bool value) { return value ? 1 : 0; }

}  // namespace

ConfigBytes EncodeConfig(const DoorConfig& config) {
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

  r[kAutoAccess] = BooleanByte(config.autoAccess);
  r[kResumeRequired] = BooleanByte(config.resumeRequired);
  r[kFirstDayDownloads] = BooleanByte(config.firstDayDownloads);
  r[kAddressRequired] = BooleanByte(config.addressRequired);
  EncodeSigned16(r, kMinUploadKb, config.minUploadKb);
  EncodeSigned16(r, kMinMessagesWritten, config.minMessagesWritten);
  EncodeSigned16(r, kMinMessagesReadDumped, config.minMessagesReadDumped);
  EncodeBytes(r, kReserved3, config.reserved3);

  EncodeSigned16(r, kPointsPerUploadedFile, config.pointsPerUploadedFile);
  EncodeSigned16(r, kPointsPer10UploadedKb, config.pointsPer10UploadedKb);
  EncodeSigned16(r, kPointsPerDownloadedFile, config.pointsPerDownloadedFile);
  EncodeSigned16(r, kPointsPer10DownloadedKb, config.pointsPer10DownloadedKb);
  EncodeSigned16(r, kPointsPerMessageWritten, config.pointsPerMessageWritten);
  EncodeSigned16(r, kPointsPer100MessagesRead, config.pointsPer100MessagesRead);
  EncodeSigned16(r, kPointsPer100MessagesDumped, config.pointsPer100MessagesDumped);
  EncodeSigned16(r, kPointsPer10Logons, config.pointsPer10Logons);
  EncodeSigned16(r, kPointsPer60MinutesOnline, config.pointsPer60MinutesOnline);
  EncodeSigned16(r, kPointsMoreDownloadsThanMessages, config.pointsMoreDownloadsThanMessages);
  EncodeBytes(r, kReserved4, config.reserved4);

  EncodeSigned16(r, kDownloadAccessPoints, config.downloadAccessPoints);
  EncodeSigned16(r, kOpenAccessPoints, config.openAccessPoints);
  EncodeBytes(r, kReserved5, config.reserved5);
  EncodeSteps(r, kBbsTimeMinutes, config.bbsTimeMinutes);
  EncodeSteps(r, kBbsTimePoints, config.bbsTimePoints);
  EncodeBytes(r, kReserved6, config.reserved6);
  EncodeSteps(r, kFileTimeMinutes, config.fileTimeMinutes);
  EncodeSteps(r, kFileTimePoints, config.fileTimePoints);
  EncodeBytes(r, kReserved7, config.reserved7);
  return record;
}

DoorConfig DecodeConfig(std::span<const uint8_t, kConfigRecordLength> record) {
  DoorConfig config;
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

  config.autoAccess = r[kAutoAccess] != 0;
  config.resumeRequired = r[kResumeRequired] != 0;
  config.firstDayDownloads = r[kFirstDayDownloads] != 0;
  config.addressRequired = r[kAddressRequired] != 0;
  config.minUploadKb = DecodeSigned16(r, kMinUploadKb);
  config.minMessagesWritten = DecodeSigned16(r, kMinMessagesWritten);
  config.minMessagesReadDumped = DecodeSigned16(r, kMinMessagesReadDumped);
  DecodeBytes(r, kReserved3, config.reserved3);

  config.pointsPerUploadedFile = DecodeSigned16(r, kPointsPerUploadedFile);
  config.pointsPer10UploadedKb = DecodeSigned16(r, kPointsPer10UploadedKb);
  config.pointsPerDownloadedFile = DecodeSigned16(r, kPointsPerDownloadedFile);
  config.pointsPer10DownloadedKb = DecodeSigned16(r, kPointsPer10DownloadedKb);
  config.pointsPerMessageWritten = DecodeSigned16(r, kPointsPerMessageWritten);
  config.pointsPer100MessagesRead = DecodeSigned16(r, kPointsPer100MessagesRead);
  config.pointsPer100MessagesDumped = DecodeSigned16(r, kPointsPer100MessagesDumped);
  config.pointsPer10Logons = DecodeSigned16(r, kPointsPer10Logons);
  config.pointsPer60MinutesOnline = DecodeSigned16(r, kPointsPer60MinutesOnline);
  config.pointsMoreDownloadsThanMessages = DecodeSigned16(r, kPointsMoreDownloadsThanMessages);
  DecodeBytes(r, kReserved4, config.reserved4);

  config.downloadAccessPoints = DecodeSigned16(r, kDownloadAccessPoints);
  config.openAccessPoints = DecodeSigned16(r, kOpenAccessPoints);
  DecodeBytes(r, kReserved5, config.reserved5);
  DecodeSteps(r, kBbsTimeMinutes, config.bbsTimeMinutes);
  DecodeSteps(r, kBbsTimePoints, config.bbsTimePoints);
  DecodeBytes(r, kReserved6, config.reserved6);
  DecodeSteps(r, kFileTimeMinutes, config.fileTimeMinutes);
  DecodeSteps(r, kFileTimePoints, config.fileTimePoints);
  DecodeBytes(r, kReserved7, config.reserved7);
  return config;
}

void SetConfigDefaults(DoorConfig& config) {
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
  if (!file) ErrorExit(kConfigError);
  ConfigBytes record{};
  if (!file.ReadRecord(0, record)) ErrorExit(kConfigError);
  config = DecodeConfig(record);
}

void SaveConfig(DoorFiles& files, DoorConfig& config) {
  RecordFile file = files.OpenWithRetry(dfConfig, true);
  if (!file) file = files.Create(dfConfig);
  if (!file) ErrorExit(kConfigError);
  config.reserved1.fill(0);
  if (!file.WriteRecord(0, EncodeConfig(config))) ErrorExit(kConfigError);
  if (file.Close() != platform::deOk) ErrorExit(kConfigError);
}

}  // namespace kw
