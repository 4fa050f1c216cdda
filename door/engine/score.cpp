#include "door/engine/score.h"

#include <array>
#include <cstdint>
#include <utility>

#include "common/saturate.h"
#include "door/store/comments.h"

namespace kw {

namespace {

constexpr int32_t kBytesPer10Kb = 10240;
constexpr int32_t kMessagesPer100 = 100;
constexpr int32_t kLogonsPer10 = 10;
constexpr int32_t kMinutesPer60 = 60;

// Counter divided by its unit, times the weight widened with its sign. The
// quotient fits 32 bits and the weight 16, so the product fits 48.
int64_t Weighted(int32_t counter, int32_t unit, int16_t weight) {
  return static_cast<int64_t>(counter / unit) * weight;
}

// The one place each term's rule is written, before the term is held to 32
// bits. Always inline, so the sum of all ten below, which UPGRADE and the
// board report make for every user, is straight-line code (as a plain
// inline, GCC may call it ten times).
[[gnu::always_inline]] inline int64_t UnheldPointsOf(ScoreTerm term, const BbsUser& u,
                                                     const DoorConfig& c) {
  switch (term) {
    case stFilesUploaded:
      return Weighted(u.filesUploaded(), 1, c.pointsPerUploadedFile);
    case stBytesUploaded:
      return Weighted(u.bytesUploaded(), kBytesPer10Kb, c.pointsPer10UploadedKb);
    case stFilesDownloaded:
      return Weighted(u.filesDownloaded(), 1, c.pointsPerDownloadedFile);
    case stBytesDownloaded:
      return Weighted(u.bytesDownloaded(), kBytesPer10Kb, c.pointsPer10DownloadedKb);
    case stMessagesWritten:
      return Weighted(u.messagesWritten(), 1, c.pointsPerMessageWritten);
    case stMessagesRead:
      return Weighted(u.messagesRead(), kMessagesPer100, c.pointsPer100MessagesRead);
    case stMessagesDumped:
      return Weighted(u.messagesDumped(), kMessagesPer100, c.pointsPer100MessagesDumped);
    case stLogins:
      return Weighted(u.logins(), kLogonsPer10, c.pointsPer10Logons);
    case stMinutesUsed:
      return Weighted(u.minutesUsed(), kMinutesPer60, c.pointsPer60MinutesOnline);
    case stMoreDownloadsThanMessages:
      return u.filesDownloaded() > u.messagesWritten() ? c.pointsMoreDownloadsThanMessages : 0;
  }
  return 0;
}

// A term's points: held to 32 bits.
int32_t PointsOf(ScoreTerm term, const BbsUser& u, const DoorConfig& c) {
  return SaturateToInt32(UnheldPointsOf(term, u, c));
}

// The sum of the terms, each held to 32 bits. Nearly every caller's terms
// are all within 32 bits, and then the plain sum is the same: it is made
// first, with one test for all ten, which costs less than holding each.
template <uint8_t... kOffsets>
int64_t SumOfTerms(const BbsUser& bbsUser, const DoorConfig& config,
                   std::integer_sequence<uint8_t, kOffsets...> /*terms*/) {
  const std::array<int64_t, sizeof...(kOffsets)> terms = {
      UnheldPointsOf(static_cast<ScoreTerm>(stFilesUploaded + kOffsets), bbsUser, config)...};
  int64_t sum = 0;
  uint64_t outside = 0;  // a bit above 31 set: a term outside 32 bits
  for (const int64_t term : terms) {
    sum += term;
    outside |= static_cast<uint64_t>(term - int64_t{INT32_MIN});
  }
  if ((outside >> 32) == 0) return sum;
  sum = 0;
  for (const int64_t term : terms) sum += SaturateToInt32(term);
  return sum;
}

}  // namespace

int32_t TermPoints(ScoreTerm term, const BbsUser& u, const DoorConfig& c) {
  return PointsOf(term, u, c);
}

int32_t ScoredPoints(const BbsUser& bbsUser, const DoorConfig& config) {
  static_assert(stMoreDownloadsThanMessages - stFilesUploaded + 1 == kScoreTermCount);
  return SaturateToInt32(
      SumOfTerms(bbsUser, config, std::make_integer_sequence<uint8_t, kScoreTermCount>{}));
}

Score ScoreWith(const BbsUser& bbsUser, const DoorUser& doorUser, const DoorConfig& config,
                int32_t bonus) {
  Score score{
      .scored = ScoredPoints(bbsUser, config), .bonus = bonus, .upgrade = doorUser.upgradePoints};
  score.total = SaturateToInt32(static_cast<int64_t>(score.bonus) + score.scored + score.upgrade);
  return score;
}

Score ComputeScore(const BbsUser& bbsUser, const DoorUser& doorUser, const DoorConfig& config,
                   DoorFiles& comments) {
  // The chain first: a KW.CMT that cannot be read ends the run before any
  // arithmetic.
  const int32_t bonus = SumComments(comments, doorUser);
  return ScoreWith(bbsUser, doorUser, config, bonus);
}

}  // namespace kw
