// The door's whole configuration, KW.CFG: one record of 917 bytes, no
// header, little-endian integers. Counted strings are a length byte and the
// stated number of character bytes.
//
//   offset  size  field
//     0      17   bbsName                      capacity 16
//    17      17   reserved1                    zero
//    34      65   mbbsDirectory                capacity 64, ends in "\"
//    99       2   hardwareFlowSetting          capacity 1, "Y" = on
//   101      60   nodeComPort[1..30]           capacity 1 each (2 bytes)
//   161     120   nodeBaseAddress[1..30]       capacity 3 each (4 bytes)
//   281      90   nodeIrq[1..30]               capacity 2 each (3 bytes)
//   371       1   nodeCount
//   372     199   reserved2
//   571       4   autoAccess, resumeRequired, firstDayDownloads,
//                 addressRequired              boolean bytes (rules 1-4)
//   575       6   minUploadKb, minMessagesWritten,
//                 minMessagesReadDumped        16-bit signed (rules 5-7)
//   581      20   reserved3
//   601      20   pointsPerUploadedFile .. pointsMoreDownloadsThanMessages
//                                              10 x 16-bit signed (rules 8-17)
//   621      20   reserved4
//   641       4   downloadAccessPoints, openAccessPoints (rules 18, 19)
//   645      20   reserved5
//   665      16   bbsTimeMinutes[1..4], bbsTimePoints[1..4] (rules 20-27)
//   681      20   reserved6
//   701      16   fileTimeMinutes[1..4], fileTimePoints[1..4] (rules 28-35)
//   717     200   reserved7
//
// kRulesValues (rules_values.h) lists the rules values one by one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/counted_string.h"

namespace kw {

class DoorFiles;

// Switches off a points threshold or a time table.
inline constexpr int16_t RuleNotUsed = -10000;

inline constexpr size_t kConfigRecordLength = 917;
inline constexpr int kNodeTableSize = 30;
inline constexpr int kTimeSteps = 4;

namespace config_layout {
inline constexpr size_t kBbsName = 0;
inline constexpr size_t kBbsNameCapacity = 16;
inline constexpr size_t kReserved1 = 17;
inline constexpr size_t kMbbsDirectory = 34;
inline constexpr size_t kMbbsDirectoryCapacity = 64;
inline constexpr size_t kHardwareFlowSetting = 99;
inline constexpr size_t kNodeComPort = 101;
inline constexpr size_t kComPortCapacity = 1;
inline constexpr size_t kNodeBaseAddress = 161;
inline constexpr size_t kBaseAddressCapacity = 3;
inline constexpr size_t kNodeIrq = 281;
inline constexpr size_t kIrqCapacity = 2;
inline constexpr size_t kNodeCount = 371;
inline constexpr size_t kReserved2 = 372;
inline constexpr size_t kAutoAccess = 571;
inline constexpr size_t kResumeRequired = 572;
inline constexpr size_t kFirstDayDownloads = 573;
inline constexpr size_t kAddressRequired = 574;
inline constexpr size_t kMinUploadKb = 575;
inline constexpr size_t kMinMessagesWritten = 577;
inline constexpr size_t kMinMessagesReadDumped = 579;
inline constexpr size_t kReserved3 = 581;
inline constexpr size_t kPointsPerUploadedFile = 601;
inline constexpr size_t kPointsPer10UploadedKb = 603;
inline constexpr size_t kPointsPerDownloadedFile = 605;
inline constexpr size_t kPointsPer10DownloadedKb = 607;
inline constexpr size_t kPointsPerMessageWritten = 609;
inline constexpr size_t kPointsPer100MessagesRead = 611;
inline constexpr size_t kPointsPer100MessagesDumped = 613;
inline constexpr size_t kPointsPer10Logons = 615;
inline constexpr size_t kPointsPer60MinutesOnline = 617;
inline constexpr size_t kPointsMoreDownloadsThanMessages = 619;
inline constexpr size_t kReserved4 = 621;
inline constexpr size_t kDownloadAccessPoints = 641;
inline constexpr size_t kOpenAccessPoints = 643;
inline constexpr size_t kReserved5 = 645;
inline constexpr size_t kBbsTimeMinutes = 665;
inline constexpr size_t kBbsTimePoints = 673;
inline constexpr size_t kReserved6 = 681;
inline constexpr size_t kFileTimeMinutes = 701;
inline constexpr size_t kFileTimePoints = 709;
inline constexpr size_t kReserved7 = 717;

inline constexpr size_t kReserved1Length = 17;
inline constexpr size_t kReserved2Length = 199;
inline constexpr size_t kReservedRulesLength = 20;  // reserved3 to reserved6
inline constexpr size_t kReserved7Length = 200;

static_assert(kReserved1 == kBbsName + 1 + kBbsNameCapacity);
static_assert(kMbbsDirectory == kReserved1 + kReserved1Length);
static_assert(kHardwareFlowSetting == kMbbsDirectory + 1 + kMbbsDirectoryCapacity);
static_assert(kNodeBaseAddress == kNodeComPort + kNodeTableSize * (1 + kComPortCapacity));
static_assert(kNodeIrq == kNodeBaseAddress + kNodeTableSize * (1 + kBaseAddressCapacity));
static_assert(kNodeCount == kNodeIrq + kNodeTableSize * (1 + kIrqCapacity));
static_assert(kAutoAccess == kReserved2 + kReserved2Length);
static_assert(kPointsPerUploadedFile == kReserved3 + kReservedRulesLength);
static_assert(kDownloadAccessPoints == kReserved4 + kReservedRulesLength);
static_assert(kBbsTimeMinutes == kReserved5 + kReservedRulesLength);
static_assert(kFileTimeMinutes == kReserved6 + kReservedRulesLength);
static_assert(kReserved7 + kReserved7Length == kConfigRecordLength);
}  // namespace config_layout

// A table indexed from 1, as the door numbers its nodes (1..30) and its time
// steps (1..4). An index outside the table throws std::out_of_range rather
// than touching memory that is not there.
template <typename T, int N>
class OneBasedTable {
 public:
  static constexpr int kFirst = 1;
  static constexpr int kLast = N;
  static constexpr bool Holds(int index) { return index >= kFirst && index <= kLast; }

  T& operator[](int index) { return items_.at(Slot(index)); }
  const T& operator[](int index) const { return items_.at(Slot(index)); }
  void Fill(const T& value) { items_.fill(value); }
  bool operator==(const OneBasedTable&) const = default;

 private:
  static size_t Slot(int index) {
    return index >= kFirst ? static_cast<size_t>(index - kFirst) : static_cast<size_t>(N);
  }
  std::array<T, static_cast<size_t>(N)> items_{};
};

template <size_t N>
using ReservedBytes = std::array<uint8_t, N>;

struct DoorConfig {
  Text bbsName;
  ReservedBytes<config_layout::kReserved1Length> reserved1{};
  Text mbbsDirectory;
  Text hardwareFlowSetting;
  OneBasedTable<Text, kNodeTableSize> nodeComPort;
  OneBasedTable<Text, kNodeTableSize> nodeBaseAddress;
  OneBasedTable<Text, kNodeTableSize> nodeIrq;
  uint8_t nodeCount = 0;
  ReservedBytes<config_layout::kReserved2Length> reserved2{};

  bool autoAccess = false;
  bool resumeRequired = false;
  bool firstDayDownloads = false;
  bool addressRequired = false;
  int16_t minUploadKb = 0;
  int16_t minMessagesWritten = 0;
  int16_t minMessagesReadDumped = 0;
  ReservedBytes<config_layout::kReservedRulesLength> reserved3{};

  int16_t pointsPerUploadedFile = 0;
  int16_t pointsPer10UploadedKb = 0;
  int16_t pointsPerDownloadedFile = 0;
  int16_t pointsPer10DownloadedKb = 0;
  int16_t pointsPerMessageWritten = 0;
  int16_t pointsPer100MessagesRead = 0;
  int16_t pointsPer100MessagesDumped = 0;
  int16_t pointsPer10Logons = 0;
  int16_t pointsPer60MinutesOnline = 0;
  int16_t pointsMoreDownloadsThanMessages = 0;
  ReservedBytes<config_layout::kReservedRulesLength> reserved4{};

  int16_t downloadAccessPoints = 0;
  int16_t openAccessPoints = 0;
  ReservedBytes<config_layout::kReservedRulesLength> reserved5{};

  OneBasedTable<int16_t, kTimeSteps> bbsTimeMinutes;
  OneBasedTable<int16_t, kTimeSteps> bbsTimePoints;
  ReservedBytes<config_layout::kReservedRulesLength> reserved6{};

  OneBasedTable<int16_t, kTimeSteps> fileTimeMinutes;
  OneBasedTable<int16_t, kTimeSteps> fileTimePoints;
  ReservedBytes<config_layout::kReserved7Length> reserved7{};

  bool operator==(const DoorConfig&) const = default;
};

using ConfigBytes = std::array<uint8_t, kConfigRecordLength>;

// Texts are stored cut to their capacity, the bytes past their length zero;
// boolean fields as 0 or 1. Reserved bytes are stored as they are held.
ConfigBytes EncodeConfig(const DoorConfig& config);
// A boolean byte other than 0 reads as true; a length byte above a text's
// capacity reads as the capacity.
DoorConfig DecodeConfig(std::span<const uint8_t, kConfigRecordLength> record);

// The defaults: empty bbsName, mbbsDirectory "C:\BBS\MAIN\",
// hardwareFlowSetting "Y", nodeCount 3, and "0", "3E8" and "5" in every node
// entry. Everything else, the rules values included (CFG always takes them
// from KWCONFIG.TXT), is zero.
void SetConfigDefaults(DoorConfig& config);

// Reads record 0 of KW.CFG (OpenWithRetry for reading) into `config`; bytes
// after the first 917 are ignored. Missing, not readable, or shorter than
// 917 bytes: ErrorExit 2, with `config` unchanged.
void LoadConfig(DoorFiles& files, DoorConfig& config);

// Zeroes config.reserved1 and writes `config` as record 0 of KW.CFG: opened
// for writing with OpenWithRetry, or, when that fails for any reason,
// created anew. Only the first 917 bytes of a longer file are replaced.
// Neither opened nor created, or the write fails: ErrorExit 2.
void SaveConfig(DoorFiles& files, DoorConfig& config);

}  // namespace kw
