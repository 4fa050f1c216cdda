#include "door/config/rules_file.h"

#include <limits>
#include <string>

#include "common/text.h"
#include "door/core/door_exit.h"
#include "platform/text_file.h"

namespace kw {

namespace {

// Each line is kept to its first 255 characters; only 80 are ever judged.
constexpr size_t kKeptLineLength = 255;

bool FitsSixteenBits(int32_t value) {
  return value >= std::numeric_limits<int16_t>::min() &&
         value <= std::numeric_limits<int16_t>::max();
}

void StoreRulesValue(DoorConfig& config, const RulesValue& rule, int32_t value) {
  if (rule.IsSwitch()) {
    rule.Hold(config, value == 1 ? 1 : 0);
    return;
  }
  // Cut to 16 bits it would be a number the SysOp never wrote: refuse the file.
  if (!FitsSixteenBits(value)) ErrorExit(DoorError::exRulesFile);
  rule.Hold(config, static_cast<int16_t>(value));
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
  if (!file.ReadRecord(0, record)) ErrorExit(DoorError::exConfig);
  config = DecodeConfig(record);
}

}  // namespace

void ReadRulesFile(DoorFiles& files, DoorConfig& config) {
  platform::Dos& dos = files.dos();
  ZeroReservedBytes(config);

  const platform::DosResult<platform::FileHandle> opened =
      dos.Open(kRulesFileName, platform::omReadDenyNone);
  if (!opened.ok()) ErrorExit(DoorError::exRulesFile);
  const OpenTextFile rules(dos, opened.value);

  ReadEarlierConfig(files, config);

  platform::TextFileReader reader(dos, rules.handle());
  std::string line;
  int count = 0;
  for (;;) {
    const auto result = reader.ReadLine(line, kKeptLineLength);
    if (result == platform::TextFileReader::LineResult::lrEnd) break;
    if (result == platform::TextFileReader::LineResult::lrError) ErrorExit(DoorError::exRulesFile);
    const int32_t value = TrimmedTextToNum(line);
    if (value == NotANumber) continue;
    ++count;
    if (count <= kRulesValueCount) {
      StoreRulesValue(config, kRulesValues[static_cast<size_t>(count - 1)], value);
    }
  }
  if (count != kRulesValueCount) ErrorExit(DoorError::exRulesFile);
}

}  // namespace kw
