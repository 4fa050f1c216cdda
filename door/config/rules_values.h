// The 35 rules values of DoorConfig and where each one lives: its value line
// in KWCONFIG.TXT and its field in KW.CFG. EncodeConfig, DecodeConfig and
// ReadRulesFile all walk kRulesValues, so a new rules value is its member in
// DoorConfig, its offset in config_layout and one line here.
//
// Values 1 to 4 are switches, stored in KW.CFG as one boolean byte; the rest
// are numbers, 16-bit signed. The values follow each other in the record in
// the order of the file, with the 20 reserved bytes of reserved3 to reserved6
// between their groups (rules_values.cpp checks this when it is compiled).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/config/door_config.h"

namespace kw {

inline constexpr int kRulesValueCount = 35;

class RulesValue {
 public:
  using TimeTable = OneBasedTable<int16_t, kTimeSteps>;

  // A switch: a bool member, one byte at `offset`.
  constexpr RulesValue(int position, std::string_view name, size_t offset, bool DoorConfig::*member)
      : position_(position), name_(name), offset_(offset), width_(1), switch_(member) {}
  // A number: an int16_t member, two bytes at `offset`.
  constexpr RulesValue(int position, std::string_view name, size_t offset,
                       int16_t DoorConfig::*member)
      : position_(position), name_(name), offset_(offset), width_(2), number_(member) {}
  // Step `step` (1..4) of a time table whose step 1 is at `tableOffset`.
  constexpr RulesValue(int position, std::string_view name, size_t tableOffset,
                       TimeTable DoorConfig::*table, int step)
      : position_(position),
        name_(name),
        offset_(tableOffset + static_cast<size_t>(step - 1) * 2),
        width_(2),
        table_(table),
        step_(step) {}

  // The value line of KWCONFIG.TXT that sets it, 1 to 35.
  constexpr int position() const { return position_; }
  // The field as KW.CFG's layout names it: "minUploadKb", "bbsTimePoints[3]".
  constexpr std::string_view name() const { return name_; }
  // Where it is stored in KW.CFG, and in how many bytes: 1 or 2.
  constexpr size_t offset() const { return offset_; }
  constexpr size_t width() const { return width_; }
  constexpr bool IsSwitch() const { return switch_ != nullptr; }

  // True when both name the same field of DoorConfig.
  constexpr bool SameField(const RulesValue& other) const {
    return switch_ == other.switch_ && number_ == other.number_ && table_ == other.table_ &&
           step_ == other.step_;
  }

  // The value `config` holds, a switch as 0 or 1.
  int16_t Held(const DoorConfig& config) const;
  // Sets the field; a switch is on for any value but 0.
  void Hold(DoorConfig& config, int16_t value) const;

 private:
  int position_;
  std::string_view name_;
  size_t offset_;
  size_t width_;
  bool DoorConfig::*switch_ = nullptr;
  int16_t DoorConfig::*number_ = nullptr;
  TimeTable DoorConfig::*table_ = nullptr;
  int step_ = 0;
};

// In the order of KWCONFIG.TXT: kRulesValues[n - 1] is rules value n.
inline constexpr std::array<RulesValue, kRulesValueCount> kRulesValues = [] {
  using namespace config_layout;
  return std::array<RulesValue, kRulesValueCount>{{
      {1, "autoAccess", kAutoAccess, &DoorConfig::autoAccess},
      {2, "resumeRequired", kResumeRequired, &DoorConfig::resumeRequired},
      {3, "firstDayDownloads", kFirstDayDownloads, &DoorConfig::firstDayDownloads},
      {4, "addressRequired", kAddressRequired, &DoorConfig::addressRequired},
      {5, "minUploadKb", kMinUploadKb, &DoorConfig::minUploadKb},
      {6, "minMessagesWritten", kMinMessagesWritten, &DoorConfig::minMessagesWritten},
      {7, "minMessagesReadDumped", kMinMessagesReadDumped, &DoorConfig::minMessagesReadDumped},
      {8, "pointsPerUploadedFile", kPointsPerUploadedFile, &DoorConfig::pointsPerUploadedFile},
      {9, "pointsPer10UploadedKb", kPointsPer10UploadedKb, &DoorConfig::pointsPer10UploadedKb},
      {10, "pointsPerDownloadedFile", kPointsPerDownloadedFile,
       &DoorConfig::pointsPerDownloadedFile},
      {11, "pointsPer10DownloadedKb", kPointsPer10DownloadedKb,
       &DoorConfig::pointsPer10DownloadedKb},
      {12, "pointsPerMessageWritten", kPointsPerMessageWritten,
       &DoorConfig::pointsPerMessageWritten},
      {13, "pointsPer100MessagesRead", kPointsPer100MessagesRead,
       &DoorConfig::pointsPer100MessagesRead},
      {14, "pointsPer100MessagesDumped", kPointsPer100MessagesDumped,
       &DoorConfig::pointsPer100MessagesDumped},
      {15, "pointsPer10Logons", kPointsPer10Logons, &DoorConfig::pointsPer10Logons},
      {16, "pointsPer60MinutesOnline", kPointsPer60MinutesOnline,
       &DoorConfig::pointsPer60MinutesOnline},
      {17, "pointsMoreDownloadsThanMessages", kPointsMoreDownloadsThanMessages,
       &DoorConfig::pointsMoreDownloadsThanMessages},
      {18, "downloadAccessPoints", kDownloadAccessPoints, &DoorConfig::downloadAccessPoints},
      {19, "openAccessPoints", kOpenAccessPoints, &DoorConfig::openAccessPoints},
      {20, "bbsTimeMinutes[1]", kBbsTimeMinutes, &DoorConfig::bbsTimeMinutes, 1},
      {21, "bbsTimeMinutes[2]", kBbsTimeMinutes, &DoorConfig::bbsTimeMinutes, 2},
      {22, "bbsTimeMinutes[3]", kBbsTimeMinutes, &DoorConfig::bbsTimeMinutes, 3},
      {23, "bbsTimeMinutes[4]", kBbsTimeMinutes, &DoorConfig::bbsTimeMinutes, 4},
      {24, "bbsTimePoints[1]", kBbsTimePoints, &DoorConfig::bbsTimePoints, 1},
      {25, "bbsTimePoints[2]", kBbsTimePoints, &DoorConfig::bbsTimePoints, 2},
      {26, "bbsTimePoints[3]", kBbsTimePoints, &DoorConfig::bbsTimePoints, 3},
      {27, "bbsTimePoints[4]", kBbsTimePoints, &DoorConfig::bbsTimePoints, 4},
      {28, "fileTimeMinutes[1]", kFileTimeMinutes, &DoorConfig::fileTimeMinutes, 1},
      {29, "fileTimeMinutes[2]", kFileTimeMinutes, &DoorConfig::fileTimeMinutes, 2},
      {30, "fileTimeMinutes[3]", kFileTimeMinutes, &DoorConfig::fileTimeMinutes, 3},
      {31, "fileTimeMinutes[4]", kFileTimeMinutes, &DoorConfig::fileTimeMinutes, 4},
      {32, "fileTimePoints[1]", kFileTimePoints, &DoorConfig::fileTimePoints, 1},
      {33, "fileTimePoints[2]", kFileTimePoints, &DoorConfig::fileTimePoints, 2},
      {34, "fileTimePoints[3]", kFileTimePoints, &DoorConfig::fileTimePoints, 3},
      {35, "fileTimePoints[4]", kFileTimePoints, &DoorConfig::fileTimePoints, 4},
  }};
}();

}  // namespace kw
