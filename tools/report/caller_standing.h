// Where one caller stands by the door's own rules, for the board report: the
// points of ComputeScore's arithmetic and the access and time limits the
// access check would leave after a run today. This file is the report's one
// adapter to the door's engine; it changes no record and writes no file.
//
// How the check's states map here: an exempt caller (afSysop or an
// administrator) and one whose freeze holds today keep flags and limits as
// they are. A freeze or an immunity whose end date has passed counts as
// ended, so such a caller is measured by the ordinary rules, as the runs
// after the next one will measure them. An immune caller skips the six
// download rules, not the points. Without autoAccess the check never gives
// download access; a caller without it stays without.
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
  naNone,      // has both, or cannot get one by points
  naDownload,
  naOpen,
};

struct CallerStanding {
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

// `bonus` is the sum of the caller's comment chain (SumComments). `today` is
// TodayYymmdd. Pure: the figures follow from the arguments alone.
CallerStanding StandingOf(const BbsUser& bbsUser, const DoorUser& doorUser, int32_t bonus,
                          const DoorConfig& config, std::string_view today);

}  // namespace kw::report
