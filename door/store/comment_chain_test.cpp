/*
 * Runs WalkCommentChain over chains held in memory, with no file involved. Each case gives the
 * links and a starting record, and the test compares both the return value and the records
 * visited, since a broken chain must still hand over those before the break.
 */
#include "door/store/comment_chain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kw {
namespace {

// A source of bare links, some of which cannot be read.
struct Links {
  std::vector<int32_t> next;
  // May be shorter than `next`; records beyond its end are readable.
  std::vector<bool> unreadable = {};

  int64_t RecordCount() const { return static_cast<int64_t>(next.size()); }
  const int32_t* At(int32_t number) const {
    const auto at = static_cast<size_t>(number);
    if (at >= next.size() || (at < unreadable.size() && unreadable[at])) return nullptr;
    return &next[at];
  }
  static int32_t NextOf(const int32_t& link) { return link; }
};

struct WalkCase {
  const char* what;
  Links links;
  int32_t first;
  // The return value expected: true where the chain reaches a negative link.
  bool whole;
  std::vector<int32_t> visited;
};

TEST(CommentChainTest, WalksInChainOrderAndStopsAtABreak) {
  // For the loop {1, 0}, records 0 and 1 are visited, then the count of 2 equals the file's and
  // the walk stops.
  const WalkCase cases[] = {
      {"no chain", {{0}}, -1, true, {}},
      {"any negative link ends it", {{-7}}, 0, true, {0}},
      {"interleaved, in chain order", {{2, -1, 1}}, 0, true, {0, 2, 1}},
      {"a loop is broken once the file is walked", {{1, 0}}, 0, false, {0, 1}},
      {"a record looping to itself", {{0}}, 0, false, {0}},
      {"a link past the end", {{1, 5}}, 0, false, {0, 1}},
      {"the first past the end", {{-1}}, 1, false, {}},
      {"an unreadable record", {{1, 2, -1}, {false, true}}, 0, false, {0}},
      {"an empty file with a chain", {{}}, 0, false, {}},
  };
  for (const WalkCase& c : cases) {
    Links links = c.links;
    std::vector<int32_t> visited;
    const bool whole = WalkCommentChain(links, c.first, [&](int32_t number, const int32_t& link) {
      EXPECT_EQ(link, links.next[static_cast<size_t>(number)]) << c.what;
      visited.push_back(number);
    });
    EXPECT_EQ(whole, c.whole) << c.what;
    EXPECT_EQ(visited, c.visited) << c.what;
  }
}

}  // namespace
}  // namespace kw
