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

// FNV-1a: names are short, and the table only needs them spread.
uint32_t HashOf(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return hash;
}

void StoreText(char (&text)[kDateCapacity + 1], std::span<const uint8_t> record, size_t offset) {
  // As DecodeCountedString reads it: a length above the capacity is the
  // capacity.
  const size_t length = std::min<size_t>(record[offset], kDateCapacity);
  text[0] = static_cast<char>(length);
  std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(offset) + 1, length, text + 1);
}

}  // namespace

void DoorUserLookup::Read(DoorFiles& files) {
  keys_.clear();
  entries_.clear();
  names_.clear();
  slots_.clear();
  ReadInBlocks(files, dfDoorIndex, kIndexBlockKeys,
               {DoorError::exDoorIndex, DoorError::exDoorIndex},
               [&](int32_t /*first*/, int32_t count, std::span<const uint8_t> bytes) {
                 for (int32_t k = 0; k < count; ++k) {
                   keys_.push_back(DecodeFixed16(bytes, static_cast<size_t>(k) * kIndexKeyLength));
                 }
               });
  // KW.USR has a record for each key, as a rule: room for that many.
  entries_.reserve(keys_.size());
  names_.reserve(keys_.size() * kDoorUserNameCapacity);
  ReadInBlocks(files, dfDoorUsers, kUserBlockRecords,
               {DoorError::exDoorUsersOpen, DoorError::exDoorUsersRead},
               [&](int32_t /*first*/, int32_t count, std::span<const uint8_t> bytes) {
                 for (int32_t r = 0; r < count; ++r) {
                   Keep(bytes.subspan(static_cast<size_t>(r) * kDoorUserRecordLength,
                                      kDoorUserRecordLength));
                 }
               });
  size_t capacity = 16;
  while (capacity < 2 * entries_.size()) capacity *= 2;
  slots_.assign(capacity, Slot{});
  // Only records with a key can be found, as the search walks the index.
  const size_t searchable = std::min(keys_.size(), entries_.size());
  for (size_t r = 0; r < searchable; ++r) {
    const std::string_view name = NameOf(entries_[r]);
    if (keys_[r] != ComputeNameKey(name)) continue;
    const uint32_t hash = HashOf(name);
    Slot& slot = slots_[SlotOf(name, hash)];
    // A later match replaces an earlier one only within the same chunk.
    if (slot.number < 0 ||
        static_cast<size_t>(slot.number) / kIndexChunkKeys == r / kIndexChunkKeys) {
      slot = Slot{hash, static_cast<int32_t>(r)};
    }
  }
  for (const Slot& slot : slots_) {
    if (slot.number >= 0) entries_[static_cast<size_t>(slot.number)].wins = true;
  }
  next_ = 0;
}

size_t DoorUserLookup::SlotOf(std::string_view name, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.number < 0) return at;
    if (slot.hash == hash && NameOf(entries_[static_cast<size_t>(slot.number)]) == name) return at;
  }
}

void DoorUserLookup::Keep(std::span<const uint8_t> record) {
  namespace layout = door_user_layout;
  Entry entry;
  // The stored name as DecodeDoorUser reads it, folded as FindDoorUser
  // compares it.
  const size_t length = std::min<size_t>(record[layout::kUserName], kDoorUserNameCapacity);
  entry.nameAt = static_cast<uint32_t>(names_.size());
  entry.nameLength = static_cast<uint8_t>(length);
  names_.resize(names_.size() + length);
  char* name = names_.data() + entry.nameAt;
  for (size_t i = 0; i < length; ++i) {
    name[i] = static_cast<char>(FoldChar(record[layout::kUserName + 1 + i]));
  }
  entry.isAdministrator = record[layout::kIsAdministrator] != 0;
  entry.followsRules = record[layout::kFollowsRules] != 0;
  entry.isFrozen = record[layout::kIsFrozen] != 0;
  StoreText(entry.immunityUntil, record, layout::kImmunityUntil);
  StoreText(entry.frozenUntil, record, layout::kFrozenUntil);
  entry.firstComment = DecodeSigned32(record, layout::kFirstComment);
  entry.upgradePoints = DecodeSigned32(record, layout::kUpgradePoints);
  entries_.push_back(entry);
}

DoorUser DoorUserLookup::Find(std::string_view name) {
  const Text wanted = FoldText(Cut(name, kDoorUserNameCapacity));
  DoorUser user = NewDoorUser(wanted);
  FindFolded(wanted, user);
  return user;
}

void DoorUserLookup::FindFolded(std::string_view folded, DoorUser& user) {
  int32_t found = -1;
  if (next_ < entries_.size() && entries_[next_].wins && NameOf(entries_[next_]) == folded) {
    found = static_cast<int32_t>(next_);
  } else if (!slots_.empty()) {
    found = slots_[SlotOf(folded, HashOf(folded))].number;
  }
  if (found < 0) {
    // The record a first run creates: NewDoorUser's values.
    user.isAdministrator = false;
    user.followsRules = true;
    user.immunityUntil = kNoEndDate;
    user.isFrozen = false;
    user.frozenUntil = kNoEndDate;
    user.firstComment = -1;
    user.upgradePoints = 0;
    return;
  }
  next_ = static_cast<size_t>(found) + 1;
  const Entry& entry = entries_[static_cast<size_t>(found)];
  user.isAdministrator = entry.isAdministrator;
  user.followsRules = entry.followsRules;
  user.immunityUntil.assign(entry.immunityUntil + 1, static_cast<uint8_t>(entry.immunityUntil[0]));
  user.isFrozen = entry.isFrozen;
  user.frozenUntil.assign(entry.frozenUntil + 1, static_cast<uint8_t>(entry.frozenUntil[0]));
  user.firstComment = entry.firstComment;
  user.upgradePoints = entry.upgradePoints;
}

}  // namespace kw::report
