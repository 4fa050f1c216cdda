#include "tools/report/caller_standing.h"

#include "common/saturate.h"
#include "door/engine/access_rules.h"
#include "door/engine/score.h"

namespace kw::report {

namespace {

// Whether an end date still holds today ("000000" always does).
bool Holds(std::string_view endDate, std::string_view today) {
  return IsNoEndDate(endDate) || !DateHasPassed(today, endDate);
}

StandingKind KindOf(const BbsUser& bbsUser, const DoorUser& doorUser, std::string_view today) {
  if (IsExempt(bbsUser, doorUser)) return skExempt;
  if (doorUser.isFrozen && Holds(doorUser.frozenUntil, today)) return skFrozen;
  if (!doorUser.followsRules && Holds(doorUser.immunityUntil, today)) return skImmune;
  return skNormal;
}

// Steps 6 and 7 of the check: the download flag it leaves.
bool DownloadAfterCheck(const BbsUser& bbsUser, bool immune, int32_t total,
                        const DoorConfig& config) {
  bool met = true;
  if (RuleUsed(config.downloadAccessPoints)) {
    if (!immune) {
      for (int rule = drResume; rule < kDownloadRuleCount; ++rule) {
        if (FailsDownloadRule(static_cast<DownloadRule>(rule), bbsUser, config)) met = false;
      }
    }
    if (!HasEnoughPoints(total, config.downloadAccessPoints)) met = false;
  }
  if (!met) return false;
  return config.autoAccess || bbsUser.HasFlag(afDownload);
}

int16_t LimitAfterCheck(int32_t total, const TimeTable& minutes, const TimeTable& points,
                        int16_t current) {
  return RuleUsed(minutes[1]) ? TimeLimitFor(total, minutes, points) : current;
}

}  // namespace

CallerStanding StandingOf(const BbsUser& bbsUser, const DoorUser& doorUser, int32_t bonus,
                          const DoorConfig& config, std::string_view today) {
  CallerStanding s;
  s.scored = ScoredPoints(bbsUser, config);
  s.bonus = bonus;
  s.upgrade = doorUser.upgradePoints;
  // As ComputeScore adds them.
  s.total = SaturateToInt32(static_cast<int64_t>(bonus) + s.scored + doorUser.upgradePoints);
  s.kind = KindOf(bbsUser, doorUser, today);
  if (s.kind == skExempt || s.kind == skFrozen) {
    s.download = bbsUser.HasFlag(afDownload);
    s.open = bbsUser.HasFlag(afOpen);
    s.bbsTimeLimit = bbsUser.bbsTimeLimit();
    s.fileTimeLimit = bbsUser.fileTimeLimit();
    return s;
  }
  s.download = DownloadAfterCheck(bbsUser, s.kind == skImmune, s.total, config);
  s.open = !RuleUsed(config.openAccessPoints) || HasEnoughPoints(s.total, config.openAccessPoints);
  s.bbsTimeLimit = LimitAfterCheck(s.total, config.bbsTimeMinutes, config.bbsTimePoints,
                                   bbsUser.bbsTimeLimit());
  s.fileTimeLimit = LimitAfterCheck(s.total, config.fileTimeMinutes, config.fileTimePoints,
                                    bbsUser.fileTimeLimit());
  if (!s.download && RuleUsed(config.downloadAccessPoints) &&
      !HasEnoughPoints(s.total, config.downloadAccessPoints)) {
    s.next = naDownload;
    s.pointsShort = PointsNeeded(config.downloadAccessPoints, s.total);
  } else if (s.download && !s.open) {
    s.next = naOpen;
    s.pointsShort = PointsNeeded(config.openAccessPoints, s.total);
  }
  return s;
}

}  // namespace kw::report
