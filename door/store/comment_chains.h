// KW.CMT read once, for a run that sums the comment chains of many users
// (UPGRADE): the chains are then walked in memory, by SumComments' own walk
// (comment_chain.h), instead of opening the file once a user.
#pragma once

#include <cstdint>
#include <optional>

#include "common/big_array.h"
#include "common/saturate.h"
#include "door/store/comment_chain.h"
#include "door/store/door_file.h"

namespace kw {

class CommentChains {
 public:
  // Opens KW.CMT for writing, as SumComments does (exclusively, with
  // retries), reads it whole and closes it again. False when it cannot be
  // opened or read.
  bool Load(DoorFiles& files);

  // SumComments of a user whose chain starts at `firstComment`: the sum of
  // its points, held at the ends of the 32-bit signed range. nullopt where
  // SumComments ends the run with ErrorExit 15: a link to a record the file
  // does not have, or a chain longer than the file (a loop).
  // Inline: a sum handed back from a call is put together on the stack and
  // read back at once (a stall), for every caller of a board.
  std::optional<int32_t> Sum(int32_t firstComment) const {
    // At most INT32_MAX records of at most 2^31 points each: no overflow here.
    int64_t total = 0;
    const InMemory source{links_};
    if (!WalkCommentChain(source, firstComment,
                          [&total](int32_t, const Link& link) { total += link.points; })) {
      return std::nullopt;
    }
    return SaturateToInt32(total);
  }

 private:
  // Of each record, only what a sum needs: a tenth of the file's size.
  struct Link {
    int32_t points = 0;
    int32_t nextComment = -1;
  };

  // The links as a chain's source (comment_chain.h).
  struct InMemory {
    const BigArray<Link>& links;
    int64_t RecordCount() const { return static_cast<int64_t>(links.size()); }
    const Link* At(int32_t number) const {
      return static_cast<size_t>(number) < links.size() ? &links[static_cast<size_t>(number)]
                                                        : nullptr;
    }
    static int32_t NextOf(const Link& link) { return link.nextComment; }
  };

  BigArray<Link> links_;  // by record number (common/big_array.h)
};

}  // namespace kw
