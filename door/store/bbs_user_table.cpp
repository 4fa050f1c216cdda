#include "door/store/bbs_user_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>
#include <optional>

#include "common/coding.h"
#include "common/text.h"
#include "door/store/bbs_users.h"
#include "door/store/name_index.h"
#include "door/terminal/door_exit.h"

namespace kw {

namespace {

constexpr int kNoMemoryError = 8;
constexpr size_t kUsersPerRead = 256;
constexpr size_t kUserLength = BbsUser::kRecordLength;
// As BbsUser::userName reads it: a length byte may describe every byte up to
// addressLength.
constexpr size_t kStoredNameLength = BbsUser::kAddressLength - BbsUser::kUserName - 1;

int32_t ChunkOf(size_t number) { return static_cast<int32_t>(number / kIndexChunkKeys); }

}  // namespace

BbsUserTable::BbsUserTable(size_t expectedNames) : slots_(std::bit_ceil(2 * expectedNames + 2), 0) {
  candidates_.reserve(expectedNames);
}

int32_t BbsUserTable::Want(std::string_view name) {
  std::array<char, BbsUser::kUserNameCapacity> folded{};
  const size_t length = std::min(name.size(), BbsUser::kUserNameCapacity);
  for (size_t i = 0; i < length; ++i) {
    folded[i] = static_cast<char>(FoldChar(static_cast<uint8_t>(name[i])));
  }
  if (2 * (candidates_.size() + 1) > slots_.size()) Grow();
  return Lookup(std::string_view(folded.data(), length), true);
}

void BbsUserTable::Grow() {
  slots_.assign(2 * slots_.size(), 0);
  const size_t mask = slots_.size() - 1;
  for (size_t place = 0; place < candidates_.size(); ++place) {
    const size_t hash = std::hash<std::string_view>{}(candidates_[place].Name());
    size_t slot = hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = ((static_cast<uint64_t>(hash) >> 32) << 32) | (place + 1);
  }
}

void BbsUserTable::Read(DoorFiles& files, const Summary& summarize) {
  RecordFile index = files.OpenWithRetry(dfBbsIndex, false);
  if (!index) ErrorExit(kBbsUsersOpenError);
  if (files.dos().LargestFreeBlock() < kIndexBufferLength) ErrorExit(kNoMemoryError);
  RecordFile users = files.OpenWithRetry(dfBbsUsers, false);
  if (!users) ErrorExit(kBbsUsersOpenError);
  ReadIndex(index);
  const std::optional<int32_t> userCount = users.RecordCount();
  if (!userCount) ErrorExit(kBbsUsersOpenError);
  for (size_t number = static_cast<size_t>(*userCount); number < keys_.size(); ++number) {
    pastEndChunk_.try_emplace(keys_[number], ChunkOf(number));
  }
  ReadUsers(users, *userCount, summarize);
}

int32_t BbsUserTable::Lookup(std::string_view folded, bool add) {
  const size_t hash = std::hash<std::string_view>{}(folded);
  const uint64_t tag = (static_cast<uint64_t>(hash) >> 32) << 32;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint64_t held = slots_[slot];
    if (held == 0) {
      if (!add) return -1;
      Candidate candidate;
      std::copy(folded.begin(), folded.end(), candidate.name.begin());
      candidate.length = static_cast<uint8_t>(folded.size());
      candidate.key = ComputeNameKey(folded);
      candidates_.push_back(candidate);
      slots_[slot] = tag | candidates_.size();
      return static_cast<int32_t>(candidates_.size() - 1);
    }
    if ((held & ~uint64_t{0xFFFFFFFF}) != tag) continue;
    const auto place = static_cast<int32_t>((held & 0xFFFFFFFF) - 1);
    if (candidates_[static_cast<size_t>(place)].Name() == folded) return place;
  }
}

void BbsUserTable::ReadIndex(RecordFile& index) {
  const std::optional<int32_t> count = index.RecordCount();
  if (!count) ErrorExit(kBbsUsersOpenError);
  std::vector<uint8_t> bytes(static_cast<size_t>(*count) * kIndexKeyLength);
  if (!bytes.empty()) {
    const std::optional<size_t> read = index.ReadBlock(0, bytes);
    if (!read) ErrorExit(kBbsUsersOpenError);
    bytes.resize(*read);
  }
  keys_.resize(bytes.size() / kIndexKeyLength);
  for (size_t k = 0; k < keys_.size(); ++k) keys_[k] = DecodeFixed16(bytes, k * kIndexKeyLength);
}

void BbsUserTable::ReadUsers(RecordFile& users, int32_t userCount, const Summary& summarize) {
  // A record without a key is never looked at.
  const size_t visited = std::min(static_cast<size_t>(userCount), keys_.size());
  std::vector<uint8_t> block(std::min(visited, kUsersPerRead) * kUserLength);
  std::array<char, BbsUser::kUserNameCapacity> folded{};
  BbsUser user;
  for (size_t first = 0; first < visited; first += kUsersPerRead) {
    const size_t records = std::min(visited - first, kUsersPerRead);
    const std::span<uint8_t> wanted(block.data(), records * kUserLength);
    const std::optional<size_t> read =
        users.ReadBlock(static_cast<int64_t>(first * kUserLength), wanted);
    if (!read || *read != wanted.size()) ErrorExit(kBbsUsersOpenError);
    for (size_t r = 0; r < records; ++r) {
      const std::span<const uint8_t> record = wanted.subspan(r * kUserLength, kUserLength);
      const size_t length = std::min<size_t>(record[BbsUser::kUserName], kStoredNameLength);
      // A stored name over 30 characters equals no name cut to 30.
      if (length > BbsUser::kUserNameCapacity) continue;
      for (size_t i = 0; i < length; ++i) {
        folded[i] = static_cast<char>(FoldChar(record[BbsUser::kUserName + 1 + i]));
      }
      const int32_t found = Lookup(std::string_view(folded.data(), length), false);
      if (found < 0) continue;
      Candidate& candidate = candidates_[static_cast<size_t>(found)];
      const size_t number = first + r;
      if (keys_[number] != candidate.key) continue;
      const int32_t chunk = ChunkOf(number);
      // The first chunk with a match wins; within it, the last match.
      if (candidate.chunk >= 0 && chunk != candidate.chunk) continue;
      candidate.chunk = chunk;
      candidate.number = static_cast<int32_t>(number);
      std::copy(record.begin(), record.end(), user.bytes().begin());
      candidate.summary = summarize(user);
    }
  }
}

BbsUserFind BbsUserTable::Find(int32_t place) const {
  const Candidate& candidate = candidates_[static_cast<size_t>(place)];
  const auto pastEnd = pastEndChunk_.find(candidate.key);
  const bool keyPastEnd = pastEnd != pastEndChunk_.end();
  if (candidate.number < 0) return BbsUserFind{-1, 0, keyPastEnd};
  return BbsUserFind{candidate.number, candidate.summary,
                     keyPastEnd && pastEnd->second <= candidate.chunk};
}

}  // namespace kw
