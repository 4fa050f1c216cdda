// Where one caller stands by the door's own rules, for the board report: the
// score (ScoreWith) and the access and time limits the access check would
// leave (DecideAccess), as figures to count. This file is the report's one
// adapter to the door's engine; it changes no record and writes no file.
//
// How the check's standings map here: an exempt caller (the SysOp, a CoSysOp
// or an administrator) and one whose freeze holds today keep flags and
// limits as they are. A freeze whose end date has passed is cleared by the
// caller's next run and the rules apply from the run after: such a caller is
// measured as that run will measure them. An immunity whose end date has
// passed ends in the same run, as the check ends it.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bbs_user.h"
#include "door/config/door_config.h"
#include "door/store/door_user.h"

namespace kw::report {

enum StandingKind : uint8_t {
  skExempt,  // afSysop (the SysOp and CoSysOps) or a door administrator
  skFrozen,  // frozen through today
  skImmune,  // rule immunity through today
  skNormal,
};

// The access a caller lacks next: download access first, then open access.
enum NextAccess : uint8_t {
  naNone,  // has both, or cannot get one by points
  naDownload,
  naOpen,
};

struct StandingFigures {
  int32_t scored = 0;
  int32_t bonus = 0;
  int32_t upgrade = 0;
  int32_t total = 0;
  StandingKind kind = skNormal;
  bool download = false;  // afDownload after the check
  bool open = false;      // afOpen after the check
  int16_t bbsTimeLimit = 0;
  int16_t fileTimeLimit = 0;
  NextAccess next = naNone;
  int32_t pointsShort = 0;  // to `next`, above 0 when next is not naNone
};

// The caller of USERS.DAT record `userNumber`; `bonus` is the sum of the
// comment chain (SumComments). `today` is TodayYymmdd. Pure: the figures
// follow from the arguments alone.
StandingFigures StandingOf(int32_t userNumber, const BbsUser& bbsUser, const DoorUser& doorUser,
                           int32_t bonus, const DoorConfig& config, std::string_view today);

}  // namespace kw::report
