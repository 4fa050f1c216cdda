#include "door/engine/access_decision.h"

namespace kw {

namespace {

CallerStanding StandingOf(int32_t userNumber, const BbsUser& bbsUser, const DoorUser& doorUser) {
  if (IsExempt(bbsUser, doorUser)) {
    if (userNumber == 0) return csRealSysop;
    return doorUser.isAdministrator ? csAdministrator : csCoSysop;
  }
  return doorUser.isFrozen ? csFrozen : csChecked;
}

EndDateState EndDateOn(std::string_view today, std::string_view endDate) {
  if (IsNoEndDate(endDate)) return edNoEndDate;
  return DateHasPassed(today, endDate) ? edPassed : edLater;
}

// The decisions are filled in place: the outcome of every caller of a board
// is made, and a copy of one made elsewhere costs as much as the deciding.
void DecideDownload(const DoorConfig& config, const BbsUser& bbsUser, bool rulesApply,
                    int32_t total, DownloadDecision& d) {
  d.used = RuleUsed(config.downloadAccessPoints);
  FindFailedDownloadRules(bbsUser, config, d.failed);
  if (rulesApply && !d.failed.empty()) d.heldAgainst = d.failed.front();
  d.enoughPoints = HasEnoughPoints(total, config.downloadAccessPoints);
  d.pointsNeeded = PointsNeeded(config.downloadAccessPoints, total);
  d.hadAccess = bbsUser.HasFlag(afDownload);
  d.met = !d.used || (!d.heldAgainst && d.enoughPoints);
  if (!d.met) {
    d.access = false;
  } else if (config.autoAccess) {
    d.access = true;
  } else {
    // A flag the SysOp gave (or took) during the run stays as they left it.
    d.askSysOp = !d.hadAccess;
  }
}

void DecideOpen(const DoorConfig& config, const BbsUser& bbsUser, int32_t total, OpenDecision& o) {
  o.used = RuleUsed(config.openAccessPoints);
  o.enoughPoints = HasEnoughPoints(total, config.openAccessPoints);
  o.pointsNeeded = PointsNeeded(config.openAccessPoints, total);
  o.hadAccess = bbsUser.HasFlag(afOpen);
  o.access = !o.used || o.enoughPoints;
}

std::optional<TimeLimitDecision> DecideTimeLimit(int32_t total, const TimeTable& minutes,
                                                 const TimeTable& points, int16_t current) {
  if (!RuleUsed(minutes[1])) return std::nullopt;
  return TimeLimitDecision{.before = current, .after = TimeLimitFor(total, minutes, points)};
}

std::optional<int16_t> LimitAfter(const std::optional<TimeLimitDecision>& decision) {
  if (!decision) return std::nullopt;
  return decision->after;
}

}  // namespace

AccessOutcome DecideAccess(const DoorConfig& config, int32_t userNumber, const BbsUser& bbsUser,
                           const DoorUser& doorUser, const Score& score, std::string_view today) {
  AccessOutcome o;
  o.score = score;
  o.standing = StandingOf(userNumber, bbsUser, doorUser);
  if (doorUser.isFrozen) {
    o.freeze = EndDateOn(today, doorUser.frozenUntil);
    o.frozenUntil = doorUser.frozenUntil;
  }
  if (!doorUser.followsRules) {
    o.immunity = EndDateOn(today, doorUser.immunityUntil);
    o.immuneUntil = doorUser.immunityUntil;
  }
  // An immunity that has just ended no longer shields the caller.
  const bool rulesApply = doorUser.followsRules || o.immunity == edPassed;
  const int32_t total = score.total;
  DecideDownload(config, bbsUser, rulesApply, total, o.download);
  DecideOpen(config, bbsUser, total, o.open);
  o.bbsTime =
      DecideTimeLimit(total, config.bbsTimeMinutes, config.bbsTimePoints, bbsUser.bbsTimeLimit());
  o.fileTime = DecideTimeLimit(total, config.fileTimeMinutes, config.fileTimePoints,
                               bbsUser.fileTimeLimit());

  if (o.standing == csFrozen) {
    // Flags and limits stay as they are until the next run applies the rules.
    o.doorUserWrite.freezeEnded = o.freeze == edPassed;
  } else if (o.standing == csChecked) {
    o.doorUserWrite.immunityEnded = o.immunity == edPassed;
    o.bbsUserWrite = {.download = o.download.access,
                      .open = o.open.access,
                      .bbsTimeLimit = LimitAfter(o.bbsTime),
                      .fileTimeLimit = LimitAfter(o.fileTime)};
  }
  return o;
}

}  // namespace kw
