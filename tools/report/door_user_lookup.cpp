#include "tools/report/door_user_lookup.h"

#include <algorithm>
#include <span>

#include "common/coding.h"
#include "common/text.h"
#include "door/store/door_users.h"
#include "door/store/name_index.h"
#include "tools/report/block_reading.h"

namespace kw::report {

namespace {

constexpr int32_t kIndexBlockKeys = 64 * 1024;
constexpr int32_t kUserBlockRecords = 4096;

Text StoredText(const char (&text)[kDateCapacity + 1]) {
  return Text(text + 1, static_cast<size_t>(static_cast<uint8_t>(text[0])));
}

void StoreText(char (&text)[kDateCapacity + 1], std::string_view value) {
  const size_t length = std::min(value.size(), kDateCapacity);
  text[0] = static_cast<char>(length);
  std::copy_n(value.data(), length, text + 1);
}

}  // namespace

void DoorUserLookup::Read(DoorFiles& files) {
  keys_.clear();
  entries_.clear();
  names_.clear();
  winner_.clear();
  ReadInBlocks(files, dfDoorIndex, kIndexBlockKeys, {kDoorIndexError, kDoorIndexError},
               [&](int32_t /*first*/, int32_t count, std::span<const uint8_t> bytes) {
                 for (int32_t k = 0; k < count; ++k) {
                   keys_.push_back(DecodeFixed16(bytes, static_cast<size_t>(k) * kIndexKeyLength));
                 }
               });
  ReadInBlocks(files, dfDoorUsers, kUserBlockRecords, {kDoorUsersOpenError, kDoorUsersReadError},
               [&](int32_t /*first*/, int32_t count, std::span<const uint8_t> bytes) {
                 for (int32_t r = 0; r < count; ++r) {
                   const auto record = bytes.subspan(static_cast<size_t>(r) * kDoorUserRecordLength)
                                           .first<kDoorUserRecordLength>();
                   Keep(DecodeDoorUser(record));
                 }
               });
  // Only records with a key can be found, as the search walks the index.
  const size_t searchable = std::min(keys_.size(), entries_.size());
  winner_.reserve(searchable);
  for (size_t r = 0; r < searchable; ++r) {
    const std::string_view name = NameOf(entries_[r]);
    if (keys_[r] != ComputeNameKey(name)) continue;
    const auto number = static_cast<int32_t>(r);
    const auto [at, added] = winner_.try_emplace(name, number);
    // A later match replaces an earlier one only within the same chunk.
    if (!added && static_cast<size_t>(at->second) / kIndexChunkKeys == r / kIndexChunkKeys) {
      at->second = number;
    }
  }
}

void DoorUserLookup::Keep(const DoorUser& user) {
  Entry entry;
  const Text folded = FoldText(user.userName);
  entry.nameAt = static_cast<uint32_t>(names_.size());
  entry.nameLength = static_cast<uint8_t>(folded.size());
  names_ += folded;
  entry.firstComment = user.firstComment;
  entry.upgradePoints = user.upgradePoints;
  entry.isAdministrator = user.isAdministrator;
  entry.followsRules = user.followsRules;
  entry.isFrozen = user.isFrozen;
  StoreText(entry.immunityUntil, user.immunityUntil);
  StoreText(entry.frozenUntil, user.frozenUntil);
  entries_.push_back(entry);
}

DoorUser DoorUserLookup::Find(std::string_view name) const {
  const Text wanted = FoldText(Cut(name, kDoorUserNameCapacity));
  const auto found = winner_.find(std::string_view(wanted));
  DoorUser user = NewDoorUser(wanted);
  if (found == winner_.end()) return user;
  const Entry& entry = entries_[static_cast<size_t>(found->second)];
  user.userName = Text(NameOf(entry));
  user.isAdministrator = entry.isAdministrator;
  user.followsRules = entry.followsRules;
  user.immunityUntil = StoredText(entry.immunityUntil);
  user.isFrozen = entry.isFrozen;
  user.frozenUntil = StoredText(entry.frozenUntil);
  user.firstComment = entry.firstComment;
  user.upgradePoints = entry.upgradePoints;
  return user;
}

}  // namespace kw::report
