#include "tools/report/board_figures.h"

#include <algorithm>
#include <utility>

namespace kw::report {

namespace {

// Floor division for a negative total too.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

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

bool RankedList::Enters(const RankedCaller& candidate) const {
  return callers_.size() < size_ || before_(candidate, callers_.back());
}

void RankedList::Add(RankedCaller candidate) {
  if (!Enters(candidate)) return;
  const auto at = std::upper_bound(callers_.begin(), callers_.end(), candidate, before_);
  callers_.insert(at, std::move(candidate));
  if (callers_.size() > size_) callers_.pop_back();
}

Histogram MakeHistogram(const std::vector<int32_t>& totals) {
  Histogram histogram;
  if (totals.empty()) return histogram;
  const auto [minAt, maxAt] = std::minmax_element(totals.begin(), totals.end());
  const int64_t min = *minAt;
  const int64_t max = *maxAt;
  int64_t width = 1;
  for (;;) {
    const int64_t lo = FloorDiv(min, width) * width;
    if ((max - lo) / width + 1 <= Histogram::kMostBins) {
      histogram.lo = lo;
      break;
    }
    width = NextWidth(width);
  }
  histogram.width = width;
  histogram.counts.assign(static_cast<size_t>((max - histogram.lo) / width + 1), 0);
  for (const int32_t total : totals) {
    ++histogram.counts[static_cast<size_t>((total - histogram.lo) / width)];
  }
  return histogram;
}

BoardFigures::BoardFigures()
    : nearAccess_(kListLength, [](const RankedCaller& a,
                                  const RankedCaller& b) { return a.pointsShort < b.pointsShort; }),
      bestTotals_(kListLength,
                  [](const RankedCaller& a, const RankedCaller& b) { return a.total > b.total; }),
      uploaders_(kListLength,
                 [](const RankedCaller& a, const RankedCaller& b) {
                   return std::pair(a.bytesUploaded, a.filesUploaded) >
                          std::pair(b.bytesUploaded, b.filesUploaded);
                 }),
      downloaders_(kListLength, [](const RankedCaller& a, const RankedCaller& b) {
        return std::pair(a.bytesDownloaded, a.filesDownloaded) >
               std::pair(b.bytesDownloaded, b.filesDownloaded);
      }) {}

std::map<int16_t, int32_t> BoardFigures::LimitCounts::ByMinutes() const {
  std::map<int16_t, int32_t> byMinutes = others_;
  for (size_t minutes = 0; minutes < counted_.size(); ++minutes) {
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

  RankedCaller caller;
  caller.number = number;
  caller.total = standing.total;
  caller.filesUploaded = bbsUser.filesUploaded();
  caller.bytesUploaded = bbsUser.bytesUploaded();
  caller.filesDownloaded = bbsUser.filesDownloaded();
  caller.bytesDownloaded = bbsUser.bytesDownloaded();
  caller.next = standing.next;
  caller.pointsShort = standing.pointsShort;
  const bool near = standing.next != naNone && nearAccess_.Enters(caller);
  const bool best = bestTotals_.Enters(caller);
  // Only callers who moved a file rank among the uploaders or downloaders.
  const bool up =
      (caller.filesUploaded > 0 || caller.bytesUploaded > 0) && uploaders_.Enters(caller);
  const bool down =
      (caller.filesDownloaded > 0 || caller.bytesDownloaded > 0) && downloaders_.Enters(caller);
  if (!near && !best && !up && !down) return;
  caller.name = bbsUser.userName();
  if (near) nearAccess_.Add(caller);
  if (best) bestTotals_.Add(caller);
  if (up) uploaders_.Add(caller);
  if (down) downloaders_.Add(caller);
}

}  // namespace kw::report
