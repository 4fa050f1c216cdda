#include "tools/report/board_figures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kw::report {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

struct BinCase {
  std::vector<int32_t> totals;
  int64_t lo;
  int64_t width;
  std::vector<int32_t> counts;  // checked when given
};

TEST(MakeHistogram, TakesTheSmallestRoundWidthThatFits) {
  const std::vector<BinCase> cases = {
      {{}, 0, 1, {}},
      {{7}, 7, 1, {1}},
      {{0, 19}, 0, 1, {}},
      {{0, 20}, 0, 2, {}},
      {{-1, 1}, -1, 1, {1, 0, 1}},
      {{-40, 500}, -50, 50, {}},
      {{0, 99}, 0, 5, {}},
      {{0, 100}, 0, 10, {}},
      {{5, 1000000}, 0, 100000, {}},  // 50000 would need 21 bins
      {{INT32_MIN, INT32_MAX}, -2500000000LL, 500000000, {}},
  };
  for (const BinCase& c : cases) {
    const Histogram h = MakeHistogram(c.totals);
    EXPECT_EQ(h.lo, c.lo);
    EXPECT_EQ(h.width, c.width);
    EXPECT_LE(h.counts.size(), static_cast<size_t>(Histogram::kMostBins));
    int32_t sum = 0;
    for (const int32_t n : h.counts) sum += n;
    EXPECT_EQ(sum, static_cast<int32_t>(c.totals.size()));
    if (!c.totals.empty()) {
      // The lowest total in the first bin, the highest in the last.
      EXPECT_GT(h.counts.front(), 0);
      EXPECT_GT(h.counts.back(), 0);
    }
    if (!c.counts.empty()) {
      EXPECT_EQ(h.counts, c.counts);
    }
  }
}

RankedCaller Points(int32_t number, int32_t total) {
  RankedCaller caller;
  caller.number = number;
  caller.total = total;
  return caller;
}

TEST(RankedList, KeepsTheBestAndGivesTiesToTheEarlier) {
  RankedList list(3, [](const RankedCaller& c) { return TotalRank(c.total); });
  for (const RankedCaller& c :
       {Points(0, 5), Points(1, 9), Points(2, 5), Points(3, 1), Points(4, 9), Points(5, 5)}) {
    list.Add(c);
  }
  std::vector<int32_t> numbers;
  for (const RankedCaller& c : list.callers()) numbers.push_back(c.number);
  EXPECT_THAT(numbers, ElementsAre(1, 4, 0));
  EXPECT_FALSE(list.Enters(TotalRank(5)));  // ties go to the earlier
  EXPECT_TRUE(list.Enters(TotalRank(6)));
}

// A mover's rank orders as the pair (bytes, files) does, across the whole
// range of both, negative counters (a damaged record) too.
TEST(MoverRank, OrdersAsBytesThenFiles) {
  const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -70000,        -1,       0, 1,
                            65535,     65536,         INT32_MAX - 1, INT32_MAX};
  for (const int32_t bytesA : values) {
    for (const int32_t filesA : values) {
      for (const int32_t bytesB : values) {
        for (const int32_t filesB : values) {
          ASSERT_EQ(MoverRank(bytesA, filesA) > MoverRank(bytesB, filesB),
                    std::pair(bytesA, filesA) > std::pair(bytesB, filesB))
              << bytesA << "," << filesA << " against " << bytesB << "," << filesB;
        }
      }
    }
  }
  EXPECT_GT(NearAccessRank(INT32_MIN), NearAccessRank(INT32_MAX));
}

// A day and a half of minutes is counted in a table, any other limit apart;
// both come out in the order of the minutes.
TEST(BoardFigures, CountsEveryTimeLimitInOrder) {
  BoardFigures figures;
  const BbsUser caller;
  const int16_t limits[] = {2048, 0, -5, 2047, 32767, 0, -32768, 2048};
  for (const int16_t minutes : limits) {
    StandingFigures standing;
    standing.bbsTimeLimit = minutes;
    standing.fileTimeLimit = 30;
    figures.Add(1, caller, standing);
  }
  EXPECT_THAT(figures.bbsTimeLimits(), ElementsAre(Pair(-32768, 1), Pair(-5, 1), Pair(0, 2),
                                                   Pair(2047, 1), Pair(2048, 2), Pair(32767, 1)));
  EXPECT_THAT(figures.fileTimeLimits(), ElementsAre(Pair(30, 8)));
}

}  // namespace
}  // namespace kw::report
