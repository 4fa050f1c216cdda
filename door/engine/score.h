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

// A user's points, the three parts and their sum.
struct Score {
  int32_t scored = 0;   // ScoredPoints
  int32_t bonus = 0;    // the sum of the comment chain
  int32_t upgrade = 0;  // doorUser.upgradePoints
  int32_t total = 0;    // bonus + scored + upgrade, held at the 32-bit range

  friend bool operator==(const Score&, const Score&) = default;
};

// The score of a user whose comment chain sums to `bonus`: pure, for a
// caller that has the chain's sum already (CommentChains, a test).
Score ScoreWith(const BbsUser& bbsUser, const DoorUser& doorUser, const DoorConfig& config,
                int32_t bonus);

// The score with the bonus summed from KW.CMT (SumComments, which opens
// KW.CMT even for a user without comments). Changes no record and writes no
// file. KW.CMT cannot be opened or a comment read: ErrorExit 15.
Score ComputeScore(const BbsUser& bbsUser, const DoorUser& doorUser, const DoorConfig& config,
                   DoorFiles& comments);

}  // namespace kw
