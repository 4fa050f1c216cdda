// The file system points of a user: the points scored from the MBBS activity
// counters, weighted by the point table of the configuration; the bonus
// points of the user's comment chain; and the upgrade points. Never stored:
// every screen, check and batch run computes it afresh here.
//
// The ten scoring terms, added in this order; a counter is divided by its
// unit first (32-bit signed, truncating toward zero, the remainder never
// counts), then multiplied by its weight:
//
//   term                          counter          unit   weight
//   stFilesUploaded               filesUploaded        1  pointsPerUploadedFile
//   stBytesUploaded               bytesUploaded    10240  pointsPer10UploadedKb
//   stFilesDownloaded             filesDownloaded      1  pointsPerDownloadedFile
//   stBytesDownloaded             bytesDownloaded  10240  pointsPer10DownloadedKb
//   stMessagesWritten             messagesWritten      1  pointsPerMessageWritten
//   stMessagesRead                messagesRead       100  pointsPer100MessagesRead
//   stMessagesDumped              messagesDumped     100  pointsPer100MessagesDumped
//   stLogins                      logins              10  pointsPer10Logons
//   stMinutesUsed                 minutesUsed         60  pointsPer60MinutesOnline
//   stMoreDownloadsThanMessages   pointsMoreDownloadsThanMessages once, when
//                                 filesDownloaded > messagesWritten
//
// Products and sums that leave the 32-bit signed range are held at its
// nearest end instead of wrapping around.
#pragma once

#include <cstdint>

#include "common/bbs_user.h"
#include "door/config/door_config.h"
#include "door/store/door_file.h"
#include "door/store/door_user.h"

namespace kw {

enum ScoreTerm : uint8_t {
  stFilesUploaded = 1,
  stBytesUploaded,
  stFilesDownloaded,
  stBytesDownloaded,
  stMessagesWritten,
  stMessagesRead,
  stMessagesDumped,
  stLogins,
  stMinutesUsed,
  stMoreDownloadsThanMessages,
};
inline constexpr int kScoreTermCount = 10;

// The points of one term, as the detailed statistics screen shows them line
// by line.
int32_t TermPoints(ScoreTerm term, const BbsUser& bbsUser, const DoorConfig& config);

// The sum of the ten terms: the "Points scored".
int32_t ScoredPoints(const BbsUser& bbsUser, const DoorConfig& config);

// The "Total points" = bonus + scored + doorUser.upgradePoints; `scored` gets
// the points scored and `bonus` the sum of the comment chain (SumComments,
// which opens KW.CMT even for a user without comments). Changes no record and
// writes no file. KW.CMT cannot be opened or a comment read: ErrorExit 15.
int32_t ComputeScore(const BbsUser& bbsUser, const DoorUser& doorUser, const DoorConfig& config,
                     DoorFiles& comments, int32_t& scored, int32_t& bonus);

}  // namespace kw
