// What the access check decides about a caller, as a value: the score, where
// the caller stands (exempt, frozen or checked), how a freeze or a rule
// immunity stands on the day, every download rule failed, the download and
// open access and the time limits the tables give, and what goes into the
// two records. DecideAccess is a pure function of the configuration, the
// caller's records, their score and the day: no terminal, no file. The access
// check's report to the caller, its write-back and its activity log lines
// all take this one value; the administrator's user report reads the same
// value for another user; a program without a terminal can call it as well.
//
// Callers fall in four states. Exempt (afSysop set, or an administrator):
// nothing changes. Frozen (isFrozen): nothing changes, but a freeze whose end
// date has passed is cleared in KW.USR, and the rules apply from the next
// run on. Immune (followsRules 0): the six download rules are not held
// against the caller, everything else applies; an immunity whose end date
// has passed ends at once and the rules apply in the same run. Normal: every
// rule, and the first failed download rule is the one held against them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/bbs_user.h"
#include "common/counted_string.h"
#include "door/config/door_config.h"
#include "door/engine/access_rules.h"
#include "door/engine/score.h"
#include "door/store/bbs_user_access.h"
#include "door/store/door_user.h"
#include "door/store/door_user_access.h"

namespace kw {

// Where a caller stands before any rule: the first that applies.
enum CallerStanding : uint8_t {
  csRealSysop,      // exempt, and USERS.DAT record 0
  csAdministrator,  // exempt as a Kestrowan administrator
  csCoSysop,        // exempt by afSysop
  csFrozen,         // isFrozen
  csChecked,        // the rules apply
};

// A freeze's or a rule immunity's end date on the day of the check.
enum EndDateState : uint8_t {
  edNoEndDate,  // "000000": it holds until someone ends it
  edLater,      // it holds through today at least
  edPassed,     // the date has passed: the check ends it
};

// The download rules and the download points. All of it is filled whether
// the threshold is used or not; `used` says whether the check applies it.
struct DownloadDecision {
  bool used = false;                        // downloadAccessPoints is not RuleNotUsed
  DownloadRuleList failed;                  // every rule failed, immune or not
  std::optional<DownloadRule> heldAgainst;  // the first, unless the caller is immune
  bool enoughPoints = false;
  int32_t pointsNeeded = 0;  // PointsNeeded, meaningful without enoughPoints
  bool met = false;          // nothing held against the caller, and enoughPoints
  bool hadAccess = false;    // afDownload as the records were read
  // What the check does to afDownload, nullopt: leaves it. Met and without
  // autoAccess the door only keeps a flag someone gave: one it may not give
  // itself, so `askSysOp` is set when the caller lacks it.
  std::optional<bool> access;
  bool askSysOp = false;

  friend bool operator==(const DownloadDecision&, const DownloadDecision&) = default;
};

// The open access: the flag is always decided, set when the threshold is not
// used.
struct OpenDecision {
  bool used = false;  // openAccessPoints is not RuleNotUsed
  bool enoughPoints = false;
  int32_t pointsNeeded = 0;
  bool hadAccess = false;  // afOpen as read
  bool access = false;     // afOpen as the check sets it

  friend bool operator==(const OpenDecision&, const OpenDecision&) = default;
};

// One time table's limit: the one stored and the one the table gives.
struct TimeLimitDecision {
  int16_t before = 0;
  int16_t after = 0;

  friend bool operator==(const TimeLimitDecision&, const TimeLimitDecision&) = default;
};

struct AccessOutcome {
  Score score;
  CallerStanding standing = csChecked;
  std::optional<EndDateState> freeze;    // a frozen caller's, exempt or not
  std::optional<EndDateState> immunity;  // an immune caller's, exempt or not
  Text frozenUntil;                      // the stored end dates, for the words
  Text immuneUntil;
  DownloadDecision download;
  OpenDecision open;
  std::optional<TimeLimitDecision> bbsTime;   // nullopt: the table is not used
  std::optional<TimeLimitDecision> fileTime;  // nullopt: the table is not used
  // What the check writes: nothing for an exempt caller, only an ended
  // freeze for a frozen one.
  BbsUserDecisions bbsUserWrite;
  DoorUserDecisions doorUserWrite;

  friend bool operator==(const AccessOutcome&, const AccessOutcome&) = default;
};

// The access check's decision for the caller with USERS.DAT record
// `userNumber` and these records, scored `score`, on `today` (YYMMDD, as
// TodayYymmdd gives it).
AccessOutcome DecideAccess(const DoorConfig& config, int32_t userNumber, const BbsUser& bbsUser,
                           const DoorUser& doorUser, const Score& score, std::string_view today);

}  // namespace kw
