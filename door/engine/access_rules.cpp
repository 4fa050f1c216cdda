#include "door/engine/access_rules.h"

#include <algorithm>

#include "common/saturate.h"
#include "door/terminal/terminal.h"

namespace kw {

namespace {

constexpr int32_t kBytesPerKb = 1024;
constexpr uint8_t kLowestValidAddress = 4;

// The characters from 1-based `position` on, as many of `count` as exist.
std::string_view Part(std::string_view text, size_t position, size_t count) {
  const size_t start = position - 1;
  if (start >= text.size()) return {};
  return text.substr(start, count);
}

}  // namespace

int CompareDateTexts(std::string_view a, std::string_view b) {
  // Explicitly unsigned: a byte above 127 must sort after the digits, as it
  // did on the PC, whatever the signedness of char.
  const size_t common = std::min(a.size(), b.size());
  for (size_t k = 0; k < common; ++k) {
    const auto x = static_cast<uint8_t>(a[k]);
    const auto y = static_cast<uint8_t>(b[k]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool DateHasPassed(std::string_view today, std::string_view endDate) {
  return CompareDateTexts(today, endDate) > 0;
}

bool IsNoEndDate(std::string_view date) { return date == kNoEndDate; }

Text DisplayDate(std::string_view stored) {
  Text shown(Part(stored, 5, 2));
  shown += '.';
  shown += Part(stored, 3, 2);
  shown += '.';
  shown += Part(stored, 1, 2);
  return VisibleText(shown);
}

bool IsExempt(const BbsUser& bbsUser, const DoorUser& doorUser) {
  return bbsUser.HasFlag(afSysop) || doorUser.isAdministrator;
}

bool FailsDownloadRule(DownloadRule rule, const BbsUser& u, const DoorConfig& c) {
  switch (rule) {
    case drResume:
      return c.resumeRequired && u.resumeFlag() == 0;
    case drFirstDay:
      return !c.firstDayDownloads && u.callDate1() == u.callDate2();
    case drAddress:
      return c.addressRequired && u.addressLength() < kLowestValidAddress;
    case drUpload:
      return u.bytesUploaded() / kBytesPerKb < int32_t{c.minUploadKb};
    case drMessagesWritten:
      return u.messagesWritten() < int32_t{c.minMessagesWritten};
    case drMessagesReadDumped: {
      // The sum of two 32-bit counters may leave their range; widened, it
      // still compares the way the counters mean it to.
      const int64_t readOrDumped = int64_t{u.messagesRead()} + u.messagesDumped();
      return readOrDumped < int64_t{c.minMessagesReadDumped};
    }
  }
  return false;
}

std::vector<DownloadRule> FailedDownloadRules(const BbsUser& bbsUser, const DoorConfig& config) {
  std::vector<DownloadRule> failed;
  for (int k = 0; k < kDownloadRuleCount; ++k) {
    const auto rule = static_cast<DownloadRule>(k);
    if (FailsDownloadRule(rule, bbsUser, config)) failed.push_back(rule);
  }
  return failed;
}

std::string_view ResumeCommand(const BbsUser& bbsUser) {
  const uint8_t language = bbsUser.languageCode();
  return language == 'N' || language == 'Y' ? "G ENDRE" : "Q EDIT";
}

bool RuleUsed(int16_t value) { return value != RuleNotUsed; }

bool HasEnoughPoints(int32_t total, int16_t threshold) { return total >= int32_t{threshold}; }

int32_t PointsNeeded(int16_t threshold, int32_t total) {
  return SaturateToInt32(int64_t{threshold} - total);
}

int TimeStep(int32_t total, const TimeTable& points) {
  for (int step = kTimeSteps; step >= 2; --step) {
    if (total > int32_t{points[step]}) return step;
  }
  return 1;
}

int16_t TimeLimitFor(int32_t total, const TimeTable& minutes, const TimeTable& points) {
  return minutes[TimeStep(total, points)];
}

}  // namespace kw
