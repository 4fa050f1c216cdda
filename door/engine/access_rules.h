// The access rules as both of their users need them: the access check, which
// applies them to the caller and changes flags and limits, and the
// administrator's user report, which measures another user against the same
// rules and changes nothing, and the activity log, which names the rule that
// cost a caller download access. Everything here is a pure function of the
// records and the configuration; each download rule is one row of one table,
// its check with every text that names it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/bbs_user.h"
#include "common/counted_string.h"
#include "common/cp865.h"
#include "common/saturate.h"
#include "door/config/door_config.h"
#include "door/store/door_user.h"

namespace kw {

// ---- End dates ----------------------------------------------------------
//
// A freeze or a rule immunity ends on a date kept as a YYMMDD text;
// kNoEndDate ("000000") means it never ends by itself. Dates are compared as
// texts, never as numbers: byte by byte as unsigned codes, and where one text
// is the beginning of the other the shorter one is smaller. So an end date
// the user editor stored shorter than six characters, such as "0", lies
// before every real date and ends at the next check.

// Below 0, 0 or above 0 as `a` sorts before, equal to or after `b`.
int CompareDateTexts(std::string_view a, std::string_view b);

// True when `today` (TodayYymmdd) lies after `endDate`: the freeze or
// immunity held through the whole day `endDate` and is over now.
bool DateHasPassed(std::string_view today, std::string_view endDate);

// True for the text "000000" exactly.
bool IsNoEndDate(std::string_view date);

// The stored YYMMDD shown as DD.MM.YY: characters 5-6, ".", 3-4, ".", 1-2.
// Only characters that exist are taken, so a shorter text leaves parts
// empty: "0" shows as "..0", "9612" as ".12.96", "" as "..". Characters
// after the sixth are not shown.
Text DisplayDate(std::string_view stored);

// ---- Who the door never changes ----------------------------------------

// afSysop set (the real SysOp and CoSysOps) or an administrator.
inline bool IsExempt(const BbsUser& bbsUser, const DoorUser& doorUser) {
  return bbsUser.HasFlag(afSysop) || doorUser.isAdministrator;
}

// ---- The six download rules ---------------------------------------------
//
// In the order they are tested. The access check reports only the first a
// caller fails and skips them all for a caller with rule immunity; the
// report lists every one a user fails. The points threshold is not one of
// them: it applies to every caller, immune or not.
enum DownloadRule : uint8_t {
  drResume,              // resumeRequired, and no resumè written
  drFirstDay,            // !firstDayDownloads, and callDate1 == callDate2
  drAddress,             // addressRequired, and addressLength below 4
  drUpload,              // bytesUploaded / 1024 below minUploadKb
  drMessagesWritten,     // messagesWritten below minMessagesWritten
  drMessagesReadDumped,  // messagesRead + messagesDumped below minMessagesReadDumped
};
inline constexpr int kDownloadRuleCount = 6;

// Download rules in rule order, each at most once: a small value, so that
// checking every caller of a board allocates nothing for it.
class DownloadRuleList {
 public:
  using const_iterator = const DownloadRule*;
  using iterator = const_iterator;

  DownloadRuleList() = default;
  DownloadRuleList(std::initializer_list<DownloadRule> rules) {
    for (const DownloadRule rule : rules) push_back(rule);
  }
  // REQUIRES: fewer than kDownloadRuleCount rules so far.
  void push_back(DownloadRule rule) { rules_[count_++] = rule; }

  const_iterator begin() const { return rules_.data(); }
  const_iterator end() const { return rules_.data() + count_; }
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  DownloadRule front() const { return rules_[0]; }

  // The places past the rules stay zero, so the arrays compare as the lists.
  bool operator==(const DownloadRuleList&) const = default;

 private:
  std::array<DownloadRule, kDownloadRuleCount> rules_{};
  uint8_t count_ = 0;
};

// The words of a rule around its figure (the configuration value it names;
// none for a switch): `before`, the figure in decimal, `after`.
struct RuleWords {
  Cp865Text before;
  Cp865Text after;
};

// One download rule: its check and every text that names it. Comparisons
// are 32-bit signed with the configuration value widened with its sign; the
// upload is counted in whole kilobytes of 1024 bytes (signed division,
// truncating). The read and dumped counters are added without wrapping, so
// two huge counters never sum to a small one. A minimum of 0 never fails for
// counters that are not negative.
struct DownloadRuleRow {
  DownloadRule rule;
  bool (*fails)(const BbsUser& bbsUser, const DoorConfig& config);
  int16_t DoorConfig::*figure;  // nullptr: the words hold no number
  RuleWords toCaller;           // the access check's line to the caller
  bool showsResumeCommand;      // the caller is told the command that writes one
  RuleWords inReport;           // the user report's, after the user's name
  RuleWords inLog;              // the activity log's reason for a withdrawal
};

inline constexpr int32_t kBytesPerKb = 1024;
inline constexpr uint8_t kLowestValidAddress = 4;

// kDownloadRules[rule] is the row of `rule`.
inline constexpr std::array<DownloadRuleRow, kDownloadRuleCount> kDownloadRules{{
    {drResume,
     [](const BbsUser& u, const DoorConfig& c) { return c.resumeRequired && u.resumeFlag() == 0; },
     nullptr,
     {Cp865("■ You have to write a resumè about yourself to get access to files"), Cp865("")},
     true,
     {Cp865(" has not written a resumè"), Cp865("")},
     {Cp865("no resume written"), Cp865("")}},
    {drFirstDay,
     [](const BbsUser& u, const DoorConfig& c) {
       return !c.firstDayDownloads && u.callDate1() == u.callDate2();
     },
     nullptr,
     {Cp865("■ You may not download files the first day you visit the system"), Cp865("")},
     false,
     {Cp865(" can not download files the first day on the system"), Cp865("")},
     {Cp865("first day on the system"), Cp865("")}},
    {drAddress,
     [](const BbsUser& u, const DoorConfig& c) {
       return c.addressRequired && u.addressLength() < kLowestValidAddress;
     },
     nullptr,
     {Cp865("■ You may not download files until you have entered a valid address"), Cp865("")},
     false,
     {Cp865(" does not have a valid address"), Cp865("")},
     {Cp865("no valid address"), Cp865("")}},
    {drUpload,
     [](const BbsUser& u, const DoorConfig& c) {
       return u.bytesUploaded() / kBytesPerKb < int32_t{c.minUploadKb};
     },
     &DoorConfig::minUploadKb,
     {Cp865("■ You have to upload at least a "), Cp865("KB file before you can download files")},
     false,
     {Cp865(" has not uploaded at least a "), Cp865("KB file")},
     {Cp865("less than "), Cp865(" KB uploaded")}},
    {drMessagesWritten,
     [](const BbsUser& u, const DoorConfig& c) {
       return u.messagesWritten() < int32_t{c.minMessagesWritten};
     },
     &DoorConfig::minMessagesWritten,
     {Cp865("■ You have to write at least "), Cp865(" messages before you can download files")},
     false,
     {Cp865(" has not written at least "), Cp865(" messages")},
     {Cp865("fewer than "), Cp865(" messages written")}},
    {drMessagesReadDumped,
     [](const BbsUser& u, const DoorConfig& c) {
       // The sum of two 32-bit counters may leave their range; widened, it
       // still compares the way the counters mean it to.
       const int64_t readOrDumped = int64_t{u.messagesRead()} + u.messagesDumped();
       return readOrDumped < int64_t{c.minMessagesReadDumped};
     },
     &DoorConfig::minMessagesReadDumped,
     {Cp865("■ You have to read at least "), Cp865(" messages before you can download files")},
     false,
     {Cp865(" has not read at least "), Cp865(" messages")},
     {Cp865("fewer than "), Cp865(" messages read or dumped")}},
}};

// True when `bbsUser` fails `rule` (its row's check).
bool FailsDownloadRule(DownloadRule rule, const BbsUser& bbsUser, const DoorConfig& config);

// Every rule `bbsUser` fails, in rule order; empty when all are met.
DownloadRuleList FailedDownloadRules(const BbsUser& bbsUser, const DoorConfig& config);
// The same into `failed`, in place: a list of seven bytes handed back in a
// register is put together byte by byte, and read back whole before the
// bytes are written (a stall), for every caller of a board.
void FindFailedDownloadRules(const BbsUser& bbsUser, const DoorConfig& config,
                             DownloadRuleList& failed);

// `words` with the figure of `rule` between its two parts (CP865).
std::string RuleText(DownloadRule rule, const RuleWords& words, const DoorConfig& config);

// The lines the access check shows a caller who fails `rule`: its words,
// and for a resumè the command that writes one.
std::vector<std::string> RuleLinesToCaller(DownloadRule rule, const BbsUser& caller,
                                           const DoorConfig& config);

// The MBBS command that writes a resumè: "G ENDRE" for a languageCode of N
// or Y, else "Q EDIT".
std::string_view ResumeCommand(const BbsUser& bbsUser);

// ---- Points thresholds ---------------------------------------------------

// A threshold or a time table's first step switched on: not RuleNotUsed.
inline bool RuleUsed(int16_t value) { return value != RuleNotUsed; }

// True when `total` reaches `threshold` (equal counts as enough).
inline bool HasEnoughPoints(int32_t total, int16_t threshold) {
  return total >= int32_t{threshold};
}

// How many points `total` lacks to reach `threshold`: threshold - total,
// computed without overflow and held at the 32-bit signed range (a total
// near the bottom of the range lacks at most 2147483647 points).
inline int32_t PointsNeeded(int16_t threshold, int32_t total) {
  return SaturateToInt32(int64_t{threshold} - total);
}

// ---- Time tables ----------------------------------------------------------
//
// Four steps of minutes with four points thresholds; points[1] plays no
// part. Step 4 applies to a total strictly greater than points[4], else step
// 3 to one greater than points[3], else step 2 to one greater than points[2],
// else step 1: the highest step whose threshold the total exceeds wins even
// when the thresholds are not in ascending order.
using TimeTable = OneBasedTable<int16_t, kTimeSteps>;

// The step (1 to 4) of `total` in a table with these thresholds.
inline int TimeStep(int32_t total, const TimeTable& points) {
  for (int step = kTimeSteps; step >= 2; --step) {
    if (total > int32_t{points[step]}) return step;
  }
  return 1;
}

// minutes[TimeStep(total, points)].
inline int16_t TimeLimitFor(int32_t total, const TimeTable& minutes, const TimeTable& points) {
  return minutes[TimeStep(total, points)];
}

}  // namespace kw
