// The one walk of a user's comment chain, over any source of KW.CMT records:
// the file itself, open (SumComments, AppendComment), or the links of the
// whole file read into memory once (CommentChains, for UPGRADE). A chain
// runs from the user's firstComment through each record's nextComment to a
// negative link. Every record of a chain is a different record of the file,
// so a walk longer than the file has records is a loop: the chain is broken,
// as it is where a link names a record the source cannot give.
#pragma once

#include <cstdint>

namespace kw {

// A source gives, for the walk:
//   int64_t RecordCount() const         the records the file has
//   const Record* At(int32_t number)     the record, or nullptr where it
//                                        cannot be had (past the end, a
//                                        failed read); valid until the next
//   static int32_t NextOf(const Record&) its nextComment
//
// Hands each record of the chain from `firstComment` to `visit(number,
// record)` in chain order. Returns false where the chain is broken (a loop,
// a record the source cannot give), after visiting the records before the
// break; true at its end.
template <class Source, class Visit>
bool WalkCommentChain(Source& source, int32_t firstComment, Visit&& visit) {
  const int64_t recordCount = source.RecordCount();
  int64_t visited = 0;
  for (int32_t link = firstComment; link >= 0;) {
    if (visited >= recordCount) return false;
    const auto* record = source.At(link);
    if (record == nullptr) return false;
    ++visited;
    visit(link, *record);
    link = Source::NextOf(*record);
  }
  return true;
}

}  // namespace kw
