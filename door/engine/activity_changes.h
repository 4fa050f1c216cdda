// The words of each change in the activity log (the line around them is in
// activity_format.h). Each function gives what follows "<subject>: ":
//
//   the access check, for the caller:
//     download access granted (312 points, 300 needed)
//     download access withdrawn (212 points, 300 needed)
//     download access withdrawn (312 points, 300 needed; first day on the system)
//     open access granted (312 points, none needed)
//     open access withdrawn (150 points, 200 needed)
//     BBS time limit 60 -> 90 minutes (312 points)
//     file time limit 30 -> 20 minutes (150 points)
//     freeze ended (frozen until 24.12.26)
//     rule immunity ended (immune until 24.12.26)
//   UPGRADE:
//     upgrade points set, 3 users lifted to a total of 0
//   the user editor, for the administrator:
//     gave 500 points to user 42 "Kari Nordmann": "For the Amiga uploads"
//     froze user 42 "Kari Nordmann" until 24.12.26
//     froze user 42 "Kari Nordmann" with no end date
//     unfroze user 42 "Kari Nordmann"
//     made user 42 "Kari Nordmann" immune to the access rules until 24.12.26
//     ended the rule immunity of user 42 "Kari Nordmann"
//     made user 42 "Kari Nordmann" an administrator
//     removed user 42 "Kari Nordmann" as an administrator
//
// Dates are the stored YYMMDD texts shown as DD.MM.YY, as the door's screens
// show them; "000000" is "with no end date".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bbs_user.h"
#include "common/counted_string.h"
#include "door/config/door_config.h"
#include "door/engine/access_decision.h"
#include "door/engine/access_rules.h"
#include "door/store/door_user.h"

namespace kw {

// A user a line names beside its subject: USERS.DAT record number and name
// (the name as USERS.DAT spells it).
struct LoggedUserId {
  int32_t number = 0;
  Text name;
};

// What the access check changed in the caller's USERS.DAT record, from
// `before` (as read under the write's hold) to `after` (as written): one
// change each for afDownload, afOpen and the two time limits that differ.
// The points are the outcome's total; the download rule held against the
// caller, if any, is named when download access is withdrawn.
std::vector<std::string> CheckedAccessChanges(const BbsUser& before, const BbsUser& after,
                                              const AccessOutcome& outcome,
                                              const DoorConfig& config);

// What the access check changed in the caller's KW.USR record: a freeze or a
// rule immunity that ended.
std::vector<std::string> CheckedDoorUserChanges(const DoorUser& before, const DoorUser& after);

// The few words that say which download rule `rule` is failed (its row's
// inLog words).
std::string DownloadRuleWords(DownloadRule rule, const DoorConfig& config);

// UPGRADE's one change: how many users got upgrade points above 0.
std::string UpgradeChange(int32_t lifted);

// An administrator's extra points with their comment (CP865).
std::string PointsGivenChange(const LoggedUserId& edited, int32_t points, std::string_view comment);

// What the user editor changed in `edited`'s KW.USR record, from `before`
// (as the editor read it) to `after` (as written): the administrator mark,
// the freeze (or its end date) and the rule immunity (or its end date).
std::vector<std::string> EditedSettingsChanges(const LoggedUserId& edited, const DoorUser& before,
                                               const DoorUser& after);

}  // namespace kw
