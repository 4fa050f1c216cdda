/*
 * Turns one caller's records into report figures by asking the door's own engine. The score is
 * worked out first and handed to DecideAccess, whose outcome gives the kind, the flags and limits
 * left, and the access the caller is nearest to.
 */
#include "tools/report/caller_standing.h"

#include "door/engine/access_decision.h"
#include "door/engine/score.h"

namespace kw::report {

namespace {

// An immunity counts until its end date has passed; after that, or with none, the caller is
// normal.
StandingKind KindOf(const AccessOutcome& outcome) {
  switch (outcome.standing) {
    case csRealSysop:
    case csAdministrator:
    case csCoSysop:
      return skExempt;
    case csFrozen:
      return skFrozen;
    case csChecked:
      break;
  }
  return outcome.immunity && *outcome.immunity != edPassed ? skImmune : skNormal;
}

}  // namespace

StandingFigures StandingOf(int32_t userNumber, const BbsUser& bbsUser, const DoorUser& doorUser,
                           int32_t bonus, const DoorConfig& config, std::string_view today) {
  const Score score = ScoreWith(bbsUser, doorUser, config, bonus);
  AccessOutcome outcome = DecideAccess(config, userNumber, bbsUser, doorUser, score, today);
  if (outcome.standing == csFrozen && outcome.freeze == edPassed) {
    // This run only ends the freeze; the next one applies the rules.
    DoorUser unfrozen = doorUser;
    unfrozen.isFrozen = false;
    outcome = DecideAccess(config, userNumber, bbsUser, unfrozen, score, today);
  }
  StandingFigures s;
  s.scored = score.scored;
  s.bonus = score.bonus;
  s.upgrade = score.upgrade;
  s.total = score.total;
  s.kind = KindOf(outcome);
  // A decision without a value means no change, so the caller's present flag or limit stands.
  const BbsUserDecisions& write = outcome.bbsUserWrite;
  s.download = write.download.value_or(bbsUser.HasFlag(afDownload));
  s.open = write.open.value_or(bbsUser.HasFlag(afOpen));
  s.bbsTimeLimit = write.bbsTimeLimit.value_or(bbsUser.bbsTimeLimit());
  s.fileTimeLimit = write.fileTimeLimit.value_or(bbsUser.fileTimeLimit());
  if (s.kind == skExempt || s.kind == skFrozen) return s;
  // Points must be what is missing. With 120 points against 100 but a failed message rule,
  // download stays off and `next` stays naNone.
  if (!s.download && outcome.download.used && !outcome.download.enoughPoints) {
    s.next = naDownload;
    s.pointsShort = outcome.download.pointsNeeded;
  } else if (s.download && !s.open) {
    s.next = naOpen;
    s.pointsShort = outcome.open.pointsNeeded;
  }
  return s;
}

}  // namespace kw::report
