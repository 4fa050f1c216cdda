#include "door/config/rules_file.h"

#include <array>
#include <limits>
#include <string>

#include "common/text.h"
#include "door/terminal/door_exit.h"
#include "platform/text_file.h"

namespace kw {

namespace {

// Each line is kept to its first 255 characters; only 80 are ever judged.
constexpr size_t kKeptLineLength = 255;

constexpr int kFirstNumberValue = 5;
constexpr int kFirstStepValue = 20;

// Rules values 1 to 4.
constexpr std::array<bool DoorConfig::*, 4> kSwitches = {
    &DoorConfig::autoAccess,
    &DoorConfig::resumeRequired,
    &DoorConfig::firstDayDownloads,
    &DoorConfig::addressRequired,
};

// Rules values 5 to 19.
constexpr std::array<int16_t DoorConfig::*, 15> kNumbers = {
    &DoorConfig::minUploadKb,
    &DoorConfig::minMessagesWritten,
    &DoorConfig::minMessagesReadDumped,
    &DoorConfig::pointsPerUploadedFile,
    &DoorConfig::pointsPer10UploadedKb,
    &DoorConfig::pointsPerDownloadedFile,
    &DoorConfig::pointsPer10DownloadedKb,
    &DoorConfig::pointsPerMessageWritten,
    &DoorConfig::pointsPer100MessagesRead,
    &DoorConfig::pointsPer100MessagesDumped,
    &DoorConfig::pointsPer10Logons,
    &DoorConfig::pointsPer60MinutesOnline,
    &DoorConfig::pointsMoreDownloadsThanMessages,
    &DoorConfig::downloadAccessPoints,
    &DoorConfig::openAccessPoints,
};

// Rules values 20 to 35, four steps each.
constexpr std::array<OneBasedTable<int16_t, kTimeSteps> DoorConfig::*, 4> kStepTables = {
    &DoorConfig::bbsTimeMinutes,
    &DoorConfig::bbsTimePoints,
    &DoorConfig::fileTimeMinutes,
    &DoorConfig::fileTimePoints,
};

static_assert(kSwitches.size() + kNumbers.size() + kStepTables.size() * kTimeSteps ==
              kRulesValueCount);
static_assert(kFirstNumberValue == 1 + static_cast<int>(kSwitches.size()));
static_assert(kFirstStepValue == kFirstNumberValue + static_cast<int>(kNumbers.size()));

// The 16-bit field of rules value `number`, 5 to 35.
int16_t& NumberField(DoorConfig& config, int number) {
  if (number < kFirstStepValue) {
    return config.*kNumbers[static_cast<size_t>(number - kFirstNumberValue)];
  }
  const int slot = number - kFirstStepValue;
  return (config.*kStepTables[static_cast<size_t>(slot / kTimeSteps)])[slot % kTimeSteps + 1];
}

bool FitsSixteenBits(int32_t value) {
  return value >= std::numeric_limits<int16_t>::min() &&
         value <= std::numeric_limits<int16_t>::max();
}

void StoreRulesValue(DoorConfig& config, int number, int32_t value) {
  if (number < kFirstNumberValue) {
    config.*kSwitches[static_cast<size_t>(number - 1)] = value == 1;
    return;
  }
  // Cut to 16 bits it would be a number the SysOp never wrote: refuse the file.
  if (!FitsSixteenBits(value)) ErrorExit(kRulesFileError);
  NumberField(config, number) = static_cast<int16_t>(value);
}

void ZeroReservedBytes(DoorConfig& config) {
  config.reserved2.fill(0);
  config.reserved3.fill(0);
  config.reserved4.fill(0);
  config.reserved5.fill(0);
  config.reserved6.fill(0);
  config.reserved7.fill(0);
}

// The rules file stays open only while it is read, whichever way that ends.
class OpenTextFile {
 public:
  OpenTextFile(platform::Dos& dos, platform::FileHandle handle) : dos_(dos), handle_(handle) {}
  OpenTextFile(const OpenTextFile&) = delete;
  OpenTextFile& operator=(const OpenTextFile&) = delete;
  ~OpenTextFile() { dos_.Close(handle_); }

  platform::FileHandle handle() const { return handle_; }

 private:
  platform::Dos& dos_;
  platform::FileHandle handle_;
};

// The previous answers, when there are any, become the dialogue's defaults.
void ReadEarlierConfig(DoorFiles& files, DoorConfig& config) {
  RecordFile file = files.OpenWithRetry(dfConfig, false);
  if (!file) return;
  ConfigBytes record{};
  if (!file.ReadRecord(0, record)) ErrorExit(kConfigError);
  config = DecodeConfig(record);
}

}  // namespace

void ReadRulesFile(DoorFiles& files, DoorConfig& config) {
  platform::Dos& dos = files.dos();
  ZeroReservedBytes(config);

  const platform::DosResult<platform::FileHandle> opened =
      dos.Open(kRulesFileName, platform::omReadDenyNone);
  if (!opened.ok()) ErrorExit(kRulesFileError);
  const OpenTextFile rules(dos, opened.value);

  ReadEarlierConfig(files, config);

  platform::TextFileReader reader(dos, rules.handle());
  std::string line;
  int count = 0;
  for (;;) {
    const auto result = reader.ReadLine(line, kKeptLineLength);
    if (result == platform::TextFileReader::LineResult::lrEnd) break;
    if (result == platform::TextFileReader::LineResult::lrError) ErrorExit(kRulesFileError);
    const int32_t value = TrimmedTextToNum(line);
    if (value == NotANumber) continue;
    ++count;
    if (count <= kRulesValueCount) StoreRulesValue(config, count, value);
  }
  if (count != kRulesValueCount) ErrorExit(kRulesFileError);
}

}  // namespace kw
