/*
 * Turns callers, added one at a time, into the report's figures. BoardFigures::Add counts the
 * caller's state and time limits, stores the total, and offers the caller to four ranked lists,
 * asking each list by rank before it builds an entry. MakeHistogram works apart from this, on a
 * finished span of totals, since the bin width depends on the lowest and highest of them.
 */
#include "tools/report/board_figures.h"

#include <algorithm>
#include <utility>

namespace kw::report {

namespace {

// Floor division for a negative total too.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// `width` must be a member of the series, starting from 1. For 20 the decade is 10 and the step 2,
// giving 50; for 50 the step is 5, giving 100.
int64_t NextWidth(int64_t width) {
  // 1, 2, 5, 10, 20, 50, ...
  int64_t decade = 1;
  while (decade * 10 <= width) decade *= 10;
  const int64_t step = width / decade;
  if (step == 1) return 2 * decade;
  if (step == 2) return 5 * decade;
  return 10 * decade;
}

}  // namespace

// Asks Enters again, so a caller may be added without asking first. In a full list of three with
// ranks 9, 9, 5, a rank of 6 goes in after both nines, the 5 drops off the end, and 6 becomes the
// rank to beat.
void RankedList::Add(RankedCaller candidate) {
  const int64_t rank = rank_(candidate);
  if (!Enters(rank)) return;
  // After every caller of a rank as high: they came first.
  const auto at = std::partition_point(callers_.begin(), callers_.end(),
                                       [&](const RankedCaller& c) { return rank_(c) >= rank; });
  callers_.insert(at, std::move(candidate));
  if (callers_.size() > size_) callers_.pop_back();
  full_ = callers_.size() == size_;
  // Kept in step with the last entry, because Enters compares with it alone once the list is full.
  if (full_) lastRank_ = rank_(callers_.back());
}

Histogram MakeHistogram(std::span<const int32_t> totals) {
  Histogram histogram;
  // No totals give the default: lo 0, width 1 and no bins.
  if (totals.empty()) return histogram;
  const auto [minAt, maxAt] = std::minmax_element(totals.begin(), totals.end());
  // Widened to 64 bits, as the distance between two 32-bit totals can exceed 32 bits.
  const int64_t min = *minAt;
  const int64_t max = *maxAt;
  int64_t width = 1;
  for (;;) {
    // `lo` is worked out anew for each width, as it must be a multiple of it. For totals -40 to
    // 500, width 20 starts at -40 and needs 28 bins; width 50 starts at -50 and needs 12, which
    // fits.
    const int64_t lo = FloorDiv(min, width) * width;
    if ((max - lo) / width + 1 <= Histogram::kMostBins) {
      histogram.lo = lo;
      break;
    }
    width = NextWidth(width);
  }
  histogram.width = width;
  histogram.counts.assign(static_cast<size_t>((max - histogram.lo) / width + 1), 0);
  const int64_t lo = histogram.lo;
  // Totals spanning all of 32 bits get lo -2500000000, so max - lo is 4647483647, above
  // UINT32_MAX, and take the other branch.
  if (max - lo <= UINT32_MAX && width <= UINT32_MAX) {
    // As on every board but one whose totals span nearly all of 32 bits: a
    // 32-bit division, several times quicker than one of 64.
    const auto width32 = static_cast<uint32_t>(width);
    for (const int32_t total : totals) {
      ++histogram.counts[static_cast<uint32_t>(total - lo) / width32];
    }
  } else {
    for (const int32_t total : totals) {
      ++histogram.counts[static_cast<size_t>((total - lo) / width)];
    }
  }
  return histogram;
}

// Each list's rank function must match the one Add passes to that list's Enters, or the question
// and the insertion would disagree.
BoardFigures::BoardFigures()
    : nearAccess_(kListLength, [](const RankedCaller& c) { return NearAccessRank(c.pointsShort); }),
      bestTotals_(kListLength, [](const RankedCaller& c) { return TotalRank(c.total); }),
      uploaders_(kListLength,
                 [](const RankedCaller& c) { return MoverRank(c.bytesUploaded, c.filesUploaded); }),
      downloaders_(kListLength, [](const RankedCaller& c) {
        return MoverRank(c.bytesDownloaded, c.filesDownloaded);
      }) {}

std::map<int16_t, int32_t> BoardFigures::LimitCounts::ByMinutes() const {
  std::map<int16_t, int32_t> byMinutes = others_;
  for (size_t minutes = 0; minutes < counted_.size(); ++minutes) {
    // Zero counters are left out, so only limits some caller has appear. `others_` holds no key in
    // the table's range, so emplace always finds its place free.
    if (counted_[minutes] > 0) byMinutes.emplace(static_cast<int16_t>(minutes), counted_[minutes]);
  }
  return byMinutes;
}

void BoardFigures::Add(int32_t number, const BbsUser& bbsUser, const StandingFigures& standing) {
  ++states_.callers;
  if (standing.download && standing.open) {
    ++states_.downloadAndOpen;
  } else if (standing.download) {
    ++states_.downloadOnly;
  } else if (standing.open) {
    ++states_.openOnly;
  } else {
    ++states_.neither;
  }
  switch (standing.kind) {
    case skExempt:
      ++states_.exempt;
      break;
    case skFrozen:
      ++states_.frozen;
      break;
    case skImmune:
      ++states_.immune;
      break;
    case skNormal:
      ++states_.normal;
      break;
  }
  totals_.push_back(standing.total);
  bbsTimeLimits_.Add(standing.bbsTimeLimit);
  fileTimeLimits_.Add(standing.fileTimeLimit);

  const int32_t filesUploaded = bbsUser.filesUploaded();
  const int32_t bytesUploaded = bbsUser.bytesUploaded();
  const int32_t filesDownloaded = bbsUser.filesDownloaded();
  const int32_t bytesDownloaded = bbsUser.bytesDownloaded();
  // A caller with no next access stays off this list, whatever its points short.
  const bool near =
      standing.next != naNone && nearAccess_.Enters(NearAccessRank(standing.pointsShort));
  const bool best = bestTotals_.Enters(TotalRank(standing.total));
  // Only callers who moved a file rank among the uploaders or downloaders.
  const bool up = (filesUploaded > 0 || bytesUploaded > 0) &&
                  uploaders_.Enters(MoverRank(bytesUploaded, filesUploaded));
  // Until a list is full, Enters lets any rank in, so without the test for something moved,
  // callers with zero counters would fill the free places.
  const bool down = (filesDownloaded > 0 || bytesDownloaded > 0) &&
                    downloaders_.Enters(MoverRank(bytesDownloaded, filesDownloaded));
  // Stops before the entry is built, which saves copying the name of a caller who enters no list.
  if (!near && !best && !up && !down) return;
  RankedCaller caller;
  caller.number = number;
  caller.name = bbsUser.userName();
  caller.total = standing.total;
  caller.filesUploaded = filesUploaded;
  caller.bytesUploaded = bytesUploaded;
  caller.filesDownloaded = filesDownloaded;
  caller.bytesDownloaded = bytesDownloaded;
  caller.next = standing.next;
  caller.pointsShort = standing.pointsShort;
  if (near) nearAccess_.Add(caller);
  if (best) bestTotals_.Add(caller);
  if (up) uploaders_.Add(caller);
  if (down) downloaders_.Add(caller);
}

}  // namespace kw::report
