#include "door/store/bbs_user_table.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/big_array.h"
#include "common/coding.h"
#include "common/text.h"
#include "door/core/door_exit.h"
#include "door/store/bbs_users.h"
#include "door/store/name_index.h"

namespace kw {

namespace {

// 2 MB of USERS.DAT viewed at once (Dos::View): nothing is copied, and a
// record's name and counters are a few of its lines.
constexpr size_t kUsersPerView = 2048;
constexpr size_t kUserLength = BbsUser::kRecordLength;
// A computed key has bit 15 clear; an index key with it set matches no name.
constexpr size_t kNameKeys = 0x8000;
// Runs of more candidates than this are searched by halves.
constexpr int32_t kShortRun = 8;

// Numbers 0 to 9999 lie in chunk 0, and 10000 is the first of chunk 1.
int32_t ChunkOf(size_t number) { return static_cast<int32_t>(number / kIndexChunkKeys); }

// Sorts [first, end) stably: each element goes past only those greater.
template <class Iterator, class Less>
void InsertionSort(Iterator first, Iterator end, const Less& less) {
  for (Iterator next = first; next != end; ++next) {
    const auto value = *next;
    Iterator hole = next;
    for (; hole != first && less(value, *(hole - 1)); --hole) *hole = *(hole - 1);
    *hole = value;
  }
}

}  // namespace

BbsUserTable::BbsUserTable(size_t expectedNames) {
  candidates_.reserve(expectedNames);
  names_.reserve(expectedNames * BbsUser::kUserNameCapacity);
  placeOf_.reserve(expectedNames);
}

int32_t BbsUserTable::Want(std::string_view name) {
  SearchNameBuffer folded{};
  const std::string_view foldedName = FoldSearchName(name, folded);
  Candidate candidate;
  candidate.nameAt = static_cast<uint32_t>(names_.size());
  candidate.length = static_cast<uint8_t>(foldedName.size());
  names_.append(foldedName);
  candidate.key = ComputeNameKey(foldedName);
  candidates_.push_back(candidate);
  placeOf_.push_back(static_cast<int32_t>(placeOf_.size()));
  return placeOf_.back();
}

void BbsUserTable::Sort() {
  // By key first, counting, so the sort by name has only each key's few:
  // keyStart_ first holds where each key's run ends, and the places, taken
  // from the last, are put down from there.
  keyStart_.assign(kNameKeys + 1, 0);
  for (const Candidate& candidate : candidates_) ++keyStart_[candidate.key];
  for (size_t key = 1; key <= kNameKeys; ++key) keyStart_[key] += keyStart_[key - 1];
  std::vector<int32_t> order(candidates_.size());
  for (size_t place = candidates_.size(); place-- > 0;) {
    order[static_cast<size_t>(--keyStart_[candidates_[place].key])] = static_cast<int32_t>(place);
  }

  // One entry for each name, the first place it was wanted at; the other
  // places of the same name share it. The candidates stay where they are, in
  // the order of KW.USR, which USERS.DAT is often close to.
  order_.clear();
  order_.reserve(order.size());
  const auto byName = [&](int32_t a, int32_t b) { return NameOf(a) < NameOf(b); };
  for (size_t key = 0; key < kNameKeys; ++key) {
    const auto first = order.begin() + keyStart_[key];
    const auto end = order.begin() + keyStart_[key + 1];
    keyStart_[key] = static_cast<int32_t>(order_.size());
    // Most keys have one or two names; a library sort would take memory
    // for each.
    if (end - first <= kShortRun) {
      InsertionSort(first, end, byName);
    } else {
      std::stable_sort(first, end, byName);
    }
    for (auto at = first; at != end; ++at) {
      if (at != first && NameOf(order_.back()) == NameOf(*at)) {
        placeOf_[static_cast<size_t>(*at)] = order_.back();
      } else {
        order_.push_back(*at);
      }
    }
  }
  keyStart_[kNameKeys] = static_cast<int32_t>(order_.size());
}

void BbsUserTable::Read(DoorFiles& files, const Summary& summarize) {
  Sort();
  RecordFile index = files.OpenWithRetry(dfBbsIndex, false);
  if (!index) ErrorExit(DoorError::exBbsUsersOpen);
  if (files.dos().LargestFreeBlock() < kIndexBufferLength) ErrorExit(DoorError::exNoMemory);
  RecordFile users = files.OpenWithRetry(dfBbsUsers, false);
  if (!users) ErrorExit(DoorError::exBbsUsersOpen);
  ReadIndex(index);
  const std::optional<int32_t> userCount = users.RecordCount();
  if (!userCount) ErrorExit(DoorError::exBbsUsersOpen);
  for (size_t number = static_cast<size_t>(*userCount); number < keys_.size(); ++number) {
    pastEndChunk_.try_emplace(keys_[number], ChunkOf(number));
  }
  ReadUsers(users, *userCount, summarize);
}

void BbsUserTable::ReadIndex(RecordFile& index) {
  const std::optional<int32_t> count = index.RecordCount();
  if (!count) ErrorExit(DoorError::exBbsUsersOpen);
  BlockBuffer bytes(static_cast<size_t>(*count) * kIndexKeyLength);
  if (!bytes.empty()) {
    const std::optional<size_t> read = index.ReadBlock(0, bytes);
    if (!read) ErrorExit(DoorError::exBbsUsersOpen);
    bytes.resize(*read);
  }
  keys_.resize(bytes.size() / kIndexKeyLength);
  for (size_t k = 0; k < keys_.size(); ++k) keys_[k] = DecodeFixed16(bytes, k * kIndexKeyLength);
}

int32_t BbsUserTable::Lookup(NameKey key, std::span<const uint8_t> record) const {
  if (key >= kNameKeys) return -1;
  const int32_t first = keyStart_[key];
  const int32_t end = keyStart_[key + 1];
  if (first == end) return -1;
  if (end - first <= kShortRun) {
    // Folded as it is compared: most records are one name's, looked at once.
    for (int32_t at = first; at < end; ++at) {
      const int32_t place = order_[static_cast<size_t>(at)];
      if (HoldsBbsUserName(record, NameOf(place))) return place;
    }
    return -1;
  }
  // Many names share the key: the stored name, folded as a search name,
  // finds where among them it would stand; whether it is that name is
  // HoldsBbsUserName's to say. A stored name over 30 characters folds cut
  // and is then no match.
  const std::string_view stored =
      CountedStringIn(record, BbsUser::kUserName, kStoredUserNameLength);
  SearchNameBuffer folded{};
  const std::string_view name = FoldSearchName(stored, folded);
  const auto stop = order_.begin() + end;
  const auto found =
      std::lower_bound(order_.begin() + first, stop, name,
                       [&](int32_t place, std::string_view n) { return NameOf(place) < n; });
  if (found == stop || !HoldsBbsUserName(record, NameOf(*found))) return -1;
  return *found;
}

void BbsUserTable::PrefetchLookups(size_t number, size_t end) const {
  // A lookup reads its key's first name's place, that candidate, then its
  // name, each from a table too big for the processor's cache and each
  // known only once the one before is read: every step is asked for a
  // few records before the next one needs it.
  constexpr size_t kStep = BbsUser::kPrefetchedAhead;
  const auto runOf = [&](size_t n) -> const int32_t* {
    if (n >= end || keys_[n] >= kNameKeys) return nullptr;
    const int32_t at = keyStart_[keys_[n]];
    return at < keyStart_[keys_[n] + 1] ? order_.data() + at : nullptr;
  };
  if (const int32_t* run = runOf(number + 3 * kStep)) __builtin_prefetch(run);
  if (const int32_t* run = runOf(number + 2 * kStep)) {
    __builtin_prefetch(&candidates_[static_cast<size_t>(*run)]);
  }
  if (const int32_t* run = runOf(number + kStep)) {
    __builtin_prefetch(names_.data() + candidates_[static_cast<size_t>(*run)].nameAt);
  }
}

void BbsUserTable::ReadUsers(RecordFile& users, int32_t userCount, const Summary& summarize) {
  // A record without a key is never looked at.
  const size_t visited = std::min(static_cast<size_t>(userCount), keys_.size());
  // A match is summarized where it lies.
  constexpr size_t kAhead = BbsUser::kPrefetchedAhead;
  for (size_t first = 0; first < visited; first += kUsersPerView) {
    const size_t records = std::min(visited - first, kUsersPerView);
    const std::optional<platform::FileView> view =
        users.ViewBlock(static_cast<int64_t>(first * kUserLength), records * kUserLength);
    if (!view || view->size() != records * kUserLength) ErrorExit(DoorError::exBbsUsersOpen);
    const std::span<const BbsUser> block = BbsUsersIn(view->bytes());
    for (size_t r = 0; r < records; ++r) {
      // The name, and the counters a match is summarized by.
      if (r + kAhead < records) {
        block[r + kAhead].Prefetch(BbsUser::kUserName, BbsUser::kUserName);
        block[r + kAhead].Prefetch(BbsUser::kLogins, BbsUser::kBytesUploaded + sizeof(int32_t) - 1);
      }
      PrefetchLookups(first + r, visited);
      const size_t number = first + r;
      const BbsUser& user = block[r];
      const int32_t found = Lookup(keys_[number], user.bytes());
      if (found < 0) continue;
      Candidate& candidate = candidates_[static_cast<size_t>(found)];
      // The first chunk with a match wins; within it, the last match.
      if (candidate.number >= 0 &&
          ChunkOf(number) != ChunkOf(static_cast<size_t>(candidate.number))) {
        continue;
      }
      candidate.number = static_cast<int32_t>(number);
      candidate.summary = summarize(user);
    }
  }
}

BbsUserFind BbsUserTable::Find(int32_t place) const {
  const Candidate& candidate =
      candidates_[static_cast<size_t>(placeOf_[static_cast<size_t>(place)])];
  const auto pastEnd =
      pastEndChunk_.empty() ? pastEndChunk_.end() : pastEndChunk_.find(candidate.key);
  const bool keyPastEnd = pastEnd != pastEndChunk_.end();
  if (candidate.number < 0) return BbsUserFind{-1, 0, keyPastEnd};
  return BbsUserFind{
      candidate.number, candidate.summary,
      keyPastEnd && pastEnd->second <= ChunkOf(static_cast<size_t>(candidate.number))};
}

}  // namespace kw
