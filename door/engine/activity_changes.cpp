/*
 * Turns differences between two states of a user's records into short English lines for the
 * activity log. The functions that take a before and an after record compare them field by field
 * and return one line for each reported change, so an empty vector means there is nothing to
 * report. The others word a single event or rule from the values they are given. Nothing here
 * alters a record; the caller must keep a copy from before the change to compare with.
 */
#include "door/engine/activity_changes.h"

#include "common/cp865.h"
#include "door/engine/activity_format.h"

namespace kw {

namespace {

// "(312 points, 300 needed" without the closing parenthesis, so a reason can
// follow inside it.
std::string PointsAgainst(int32_t total, int16_t threshold) {
  // An unused threshold is shown as "none", so the number that marks it does not appear as if it
  // were a points requirement.
  const std::string needed = RuleUsed(threshold) ? std::to_string(threshold) : "none";
  return "(" + std::to_string(total) + " points, " + needed + " needed";
}

std::string AccessChange(std::string_view access, bool granted, int32_t total, int16_t threshold,
                         std::string_view reason = {}) {
  // Closes the parenthesis PointsAgainst leaves open, after the reason if there is one: "download
  // access withdrawn (312 points, 300 needed; no resume written)".
  std::string change = std::string(access) + (granted ? " granted " : " withdrawn ") +
                       PointsAgainst(total, threshold);
  if (!reason.empty()) change += "; " + std::string(reason);
  return change + ")";
}

void AddTimeLimitChange(std::vector<std::string>& changes, std::string_view limit, int16_t before,
                        int16_t after, int32_t total) {
  // Equal limits add no line, so callers can pass both limits without comparing them first.
  if (before == after) return;
  changes.push_back(std::string(limit) + " time limit " + std::to_string(before) + " -> " +
                    std::to_string(after) + " minutes (" + std::to_string(total) + " points)");
}

// A stored end date in words: "until DD.MM.YY" or "with no end date".
std::string EndDateWords(std::string_view stored) {
  // Must come before the date is formatted, or "000000" would read "until 00.00.00".
  if (IsNoEndDate(stored)) return "with no end date";
  return "until " + Cp865ToUtf8(DisplayDate(stored));
}

std::string EditedUser(const LoggedUserId& edited) {
  return LoggedUser(edited.number, edited.name);
}

}  // namespace

std::vector<std::string> CheckedAccessChanges(const BbsUser& before, const BbsUser& after,
                                              const AccessOutcome& outcome,
                                              const DoorConfig& config) {
  std::vector<std::string> changes;
  const int32_t total = outcome.score.total;
  const std::optional<DownloadRule> failedRule = outcome.download.heldAgainst;
  const bool download = after.HasFlag(afDownload);
  if (download != before.HasFlag(afDownload)) {
    // A reason is given just for a withdrawal with a failed rule on record. Without such a rule
    // the points and threshold stand alone as the explanation.
    const std::string reason =
        !download && failedRule ? DownloadRuleWords(*failedRule, config) : std::string();
    changes.push_back(
        AccessChange("download access", download, total, config.downloadAccessPoints, reason));
  }
  const bool open = after.HasFlag(afOpen);
  if (open != before.HasFlag(afOpen)) {
    changes.push_back(AccessChange("open access", open, total, config.openAccessPoints));
  }
  AddTimeLimitChange(changes, "BBS", before.bbsTimeLimit(), after.bbsTimeLimit(), total);
  AddTimeLimitChange(changes, "file", before.fileTimeLimit(), after.fileTimeLimit(), total);
  return changes;
}

std::vector<std::string> CheckedDoorUserChanges(const DoorUser& before, const DoorUser& after) {
  std::vector<std::string> changes;
  // Only the end of a freeze is reported here, not its start. The date comes from `before`, the
  // record in which the freeze still held; the immunity below follows the same pattern.
  if (before.isFrozen && !after.isFrozen) {
    changes.push_back("freeze ended (frozen " + EndDateWords(before.frozenUntil) + ")");
  }
  if (!before.followsRules && after.followsRules) {
    changes.push_back("rule immunity ended (immune " + EndDateWords(before.immunityUntil) + ")");
  }
  return changes;
}

std::string DownloadRuleWords(DownloadRule rule, const DoorConfig& config) {
  // With minUploadKb at 10, drUpload gives "less than 10 KB uploaded".
  return RuleText(rule, kDownloadRules[rule].inLog, config);
}

std::string UpgradeChange(int32_t lifted) {
  return "upgrade points set, " + std::to_string(lifted) + (lifted == 1 ? " user" : " users") +
         " lifted to a total of 0";
}

std::string PointsGivenChange(const LoggedUserId& edited, int32_t points,
                              std::string_view comment) {
  return "gave " + std::to_string(points) + " points to " + EditedUser(edited) + ": " +
         LogQuoted(comment);
}

std::vector<std::string> EditedSettingsChanges(const LoggedUserId& edited, const DoorUser& before,
                                               const DoorUser& after) {
  std::vector<std::string> changes;
  const std::string who = EditedUser(edited);
  if (after.isAdministrator != before.isAdministrator) {
    changes.push_back(after.isAdministrator ? "made " + who + " an administrator"
                                            : "removed " + who + " as an administrator");
  }
  // A new end date on a standing freeze is logged as a freeze again, so the log shows the date now
  // in force. A date that differs while the user is not frozen adds nothing.
  if (after.isFrozen && (!before.isFrozen || after.frozenUntil != before.frozenUntil)) {
    changes.push_back("froze " + who + " " + EndDateWords(after.frozenUntil));
  } else if (!after.isFrozen && before.isFrozen) {
    changes.push_back("unfroze " + who);
  }
  // followsRules has the opposite sense to isFrozen; turned round, it lets immunity be handled in
  // the same way as the freeze.
  const bool immune = !after.followsRules;
  if (immune && (before.followsRules || after.immunityUntil != before.immunityUntil)) {
    changes.push_back("made " + who + " immune to the access rules " +
                      EndDateWords(after.immunityUntil));
  } else if (!immune && !before.followsRules) {
    changes.push_back("ended the rule immunity of " + who);
  }
  return changes;
}

}  // namespace kw
