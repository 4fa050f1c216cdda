// The figures of the board report, gathered caller by caller: how many
// callers stand where, the totals for the histogram, the callers closest to
// their next access, the biggest uploaders and downloaders, the best totals
// and how many callers get each time limit. Each caller adds its totals (4
// bytes) to the figures and may enter a few short ranked lists; nothing else
// grows with the board.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "common/bbs_user.h"
#include "common/big_array.h"
#include "common/counted_string.h"
#include "tools/report/caller_standing.h"

namespace kw::report {

// One caller in a ranked list.
struct RankedCaller {
  int32_t number = 0;  // USERS.DAT record
  Text name;           // as USERS.DAT spells it, CP865
  int32_t total = 0;
  int32_t filesUploaded = 0;
  int32_t bytesUploaded = 0;
  int32_t filesDownloaded = 0;
  int32_t bytesDownloaded = 0;
  NextAccess next = naNone;
  int32_t pointsShort = 0;
};

// The `size` callers of the highest rank (ties go to the lower record number,
// which comes first when callers are added in order). A rank is a number
// made from the caller's figures, so that asking whether every caller of a
// board enters takes one comparison.
class RankedList {
 public:
  // A plain function: a caller's place, the higher the better.
  using Rank = int64_t (*)(const RankedCaller& caller);
  RankedList(size_t size, Rank rank) : size_(size), rank_(rank), full_(size == 0) {}

  // Whether a caller of rank `rank` would enter the list: cheap, so a
  // caller's name is only copied for one that does.
  bool Enters(int64_t rank) const { return !full_ || rank > lastRank_; }
  void Add(RankedCaller candidate);
  const std::vector<RankedCaller>& callers() const { return callers_; }

 private:
  size_t size_;
  Rank rank_;
  std::vector<RankedCaller> callers_;  // in order
  bool full_;                          // it holds `size_` callers
  int64_t lastRank_ = 0;               // of the last, when the list is full
};

// The ranks of the report's lists: fewest points short first; best total
// first; most bytes moved first, then most files.
inline int64_t NearAccessRank(int32_t pointsShort) { return -int64_t{pointsShort}; }
inline int64_t TotalRank(int32_t total) { return total; }
inline int64_t MoverRank(int32_t bytes, int32_t files) {
  return int64_t{bytes} * (int64_t{1} << 32) + (int64_t{files} - INT32_MIN);
}

struct StateCounts {
  int32_t callers = 0;
  // By access, after the check: each caller in one of the four.
  int32_t downloadAndOpen = 0;
  int32_t downloadOnly = 0;
  int32_t openOnly = 0;
  int32_t neither = 0;
  // By the check's state: each caller in one of the four.
  int32_t exempt = 0;  // the SysOp, CoSysOps and the door's administrators
  int32_t frozen = 0;
  int32_t immune = 0;
  int32_t normal = 0;
  bool operator==(const StateCounts&) const = default;
};

// Bins of equal width over the totals: bin i holds lo + i*width up to
// lo + (i+1)*width - 1. The width is the smallest of 1, 2, 5, 10, 20, 50 ...
// that needs at most kMostBins bins, and lo a multiple of it.
struct Histogram {
  static constexpr int kMostBins = 20;
  int64_t lo = 0;
  int64_t width = 1;
  std::vector<int32_t> counts;
  bool operator==(const Histogram&) const = default;
};
Histogram MakeHistogram(std::span<const int32_t> totals);

inline constexpr size_t kListLength = 10;

class BoardFigures {
 public:
  BoardFigures();

  void Add(int32_t number, const BbsUser& bbsUser, const StandingFigures& standing);

  const StateCounts& states() const { return states_; }
  std::span<const int32_t> totals() const { return totals_; }
  const RankedList& nearAccess() const { return nearAccess_; }
  const RankedList& bestTotals() const { return bestTotals_; }
  const RankedList& uploaders() const { return uploaders_; }
  const RankedList& downloaders() const { return downloaders_; }
  // Minutes -> callers, after the check.
  std::map<int16_t, int32_t> bbsTimeLimits() const { return bbsTimeLimits_.ByMinutes(); }
  std::map<int16_t, int32_t> fileTimeLimits() const { return fileTimeLimits_.ByMinutes(); }

 private:
  StateCounts states_;
  BigArray<int32_t> totals_;  // a caller each
  RankedList nearAccess_;
  RankedList bestTotals_;
  RankedList uploaders_;
  RankedList downloaders_;
  // Callers by their limit: a counter a minute up to a day and a half, the
  // limits a board gives, and a map for any other.
  class LimitCounts {
   public:
    void Add(int16_t minutes) {
      if (minutes >= 0 && static_cast<size_t>(minutes) < kCounted) {
        ++counted_[static_cast<size_t>(minutes)];
      } else {
        ++others_[minutes];
      }
    }
    std::map<int16_t, int32_t> ByMinutes() const;

   private:
    static constexpr size_t kCounted = 2048;
    std::vector<int32_t> counted_ = std::vector<int32_t>(kCounted);
    std::map<int16_t, int32_t> others_;
  };
  LimitCounts bbsTimeLimits_;
  LimitCounts fileTimeLimits_;
};

}  // namespace kw::report
