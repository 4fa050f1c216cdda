#include "tools/report/door_user_lookup.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "common/big_array.h"
#include "common/coding.h"
#include "common/counted_string.h"
#include "common/text.h"
#include "door/store/door_users.h"
#include "door/store/name_index.h"
#include "tools/report/block_reading.h"

namespace kw::report {

namespace {

constexpr int32_t kIndexBlockKeys = 64 * 1024;
constexpr int32_t kUserBlockRecords = 4096;

// A computed key has bit 15 clear.
constexpr size_t kNameKeys = 0x8000;

size_t ChunkOf(int32_t number) { return static_cast<size_t>(number) / kIndexChunkKeys; }

// The names of one key need only be told apart, and equal hashes have their
// names compared: the length and the first and last 8 bytes, mixed, are
// enough and cost a few instructions. Every byte of a name of 16 or fewer
// counts.
uint32_t HashOf(std::string_view name) {
  uint64_t head = 0;
  uint64_t tail = 0;
  // Words of a known size are single loads; only a name shorter than a word
  // is copied byte by byte, and is its own tail.
  if (name.size() >= sizeof head) {
    std::memcpy(&head, name.data(), sizeof head);
    std::memcpy(&tail, name.data() + name.size() - sizeof tail, sizeof tail);
  } else {
    std::memcpy(&head, name.data(), name.size());
    tail = head;
  }
  uint64_t hash = (head * 0x9E3779B97F4A7C15u) ^ (tail + name.size()) * 0xC2B2AE3D27D4EB4Fu;
  hash ^= hash >> 29;
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

template <class Word>
Word WordAt(std::string_view text, size_t at) {
  Word word;
  std::memcpy(&word, text.data() + at, sizeof word);
  return word;
}

// a == b without a call, for names (at most 30 bytes; every caller's name
// is compared): word by word, the last word overlapping the one before, so
// no read leaves either name.
bool SameName(std::string_view a, std::string_view b) {
  const size_t length = a.size();
  if (b.size() != length) return false;
  if (length >= sizeof(uint64_t)) {
    for (size_t at = 0; at + sizeof(uint64_t) < length; at += sizeof(uint64_t)) {
      if (WordAt<uint64_t>(a, at) != WordAt<uint64_t>(b, at)) return false;
    }
    const size_t last = length - sizeof(uint64_t);
    return WordAt<uint64_t>(a, last) == WordAt<uint64_t>(b, last);
  }
  if (length >= sizeof(uint32_t)) {
    const size_t last = length - sizeof(uint32_t);
    return WordAt<uint32_t>(a, 0) == WordAt<uint32_t>(b, 0) &&
           WordAt<uint32_t>(a, last) == WordAt<uint32_t>(b, last);
  }
  for (size_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Whether the date at `offset` reads as kNoEndDate. Nearly every record
// holds it as the door writes it, length byte and text, seven bytes that are
// compared at once; any other form is read as DecodeCountedString reads it.
bool IsStoredNoEndDate(std::span<const uint8_t> record, size_t offset) {
  static constexpr std::array<uint8_t, kNoEndDate.size() + 1> kAsWritten = {
      kNoEndDate.size(), '0', '0', '0', '0', '0', '0'};
  static_assert(kNoEndDate == "000000");
  if (offset + kAsWritten.size() <= record.size() &&
      std::memcmp(record.data() + offset, kAsWritten.data(), kAsWritten.size()) == 0) {
    return true;
  }
  return CountedStringIn(record, offset, kDateCapacity) == kNoEndDate;
}

// Makes `date` kNoEndDate, which it nearly always is already: one caller
// after another is found into the same DoorUser. A memcmp of a known length
// is a load or two; a string's != is a call.
void NoEndDate(Text& date) {
  if (date.size() == kNoEndDate.size() &&
      std::memcmp(date.data(), kNoEndDate.data(), kNoEndDate.size()) == 0) {
    return;
  }
  date = kNoEndDate;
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
  dates_.clear();
  names_.clear();
  namesEnd_ = 0;
  wins_.clear();
  order_.clear();
  keyStart_.clear();
  ReadInBlocks(files, dfDoorIndex, kIndexBlockKeys,
               {DoorError::exDoorIndex, DoorError::exDoorIndex},
               [&](int32_t /*first*/, int32_t count, std::span<const uint8_t> bytes) {
                 for (int32_t k = 0; k < count; ++k) {
                   keys_.push_back(DecodeFixed16(bytes, static_cast<size_t>(k) * kIndexKeyLength));
                 }
               });
  // KW.USR has a record for each key, as a rule: room for that many.
  entries_.reserve(keys_.size());
  // Room for every name at its longest: a 2 MB page at 65535 callers, as
  // room for half of them would be in the end, and never copied. More
  // records than keys grow it.
  names_.resize((keys_.size() + 1) * kSearchNameLength);
  ReadInBlocks(files, dfDoorUsers, kUserBlockRecords,
               {DoorError::exDoorUsersOpen, DoorError::exDoorUsersRead},
               [&](int32_t /*first*/, int32_t count, std::span<const uint8_t> bytes) {
                 for (int32_t r = 0; r < count; ++r) {
                   Keep(bytes.subspan(static_cast<size_t>(r) * kDoorUserRecordLength,
                                      kDoorUserRecordLength));
                 }
               });
  SortByKey();
  next_ = 0;
}

void DoorUserLookup::SortByKey() {
  wins_.assign(entries_.size(), 0);
  keyStart_.assign(kNameKeys + 1, 0);
  for (const Entry& entry : entries_) {
    if (entry.searchable) ++keyStart_[keys_[static_cast<size_t>(&entry - entries_.data())]];
  }
  for (size_t key = 1; key <= kNameKeys; ++key) keyStart_[key] += keyStart_[key - 1];
  // Put down from the last, so each key's run is in record order: the order
  // the door's scan meets them.
  order_.assign(static_cast<size_t>(keyStart_[kNameKeys]), Placed{});
  for (size_t r = entries_.size(); r-- > 0;) {
    if (entries_[r].searchable) {
      order_[static_cast<size_t>(--keyStart_[keys_[r]])] =
          Placed{HashOf(NameOf(entries_[r])), static_cast<int32_t>(r)};
    }
  }
  std::vector<Placed> byHash;
  for (size_t key = 0; key < kNameKeys; ++key) {
    const auto first = static_cast<size_t>(keyStart_[key]);
    const auto end = static_cast<size_t>(keyStart_[key + 1]);
    if (end - first == 1) {
      wins_[static_cast<size_t>(order_[first].record)] = 1;
    } else if (end > first) {
      MarkWinners(std::span<const Placed>(order_).subspan(first, end - first), byHash);
    }
  }
}

void DoorUserLookup::MarkWinners(std::span<const Placed> run, std::vector<Placed>& byHash) {
  // Most runs are a few names, each once: where no two hashes are equal,
  // each record is its name's only one, and wins.
  constexpr size_t kComparedPairwise = 8;
  if (run.size() <= kComparedPairwise) {
    bool distinct = true;
    for (size_t i = 1; i < run.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (run[i].nameHash == run[j].nameHash) distinct = false;
      }
    }
    if (distinct) {
      for (const Placed& placed : run) wins_[static_cast<size_t>(placed.record)] = 1;
      return;
    }
  }
  // By hash and then number, so only records of equal hash have their names
  // compared, each name's records in the order the door's scan meets them.
  byHash.assign(run.begin(), run.end());
  std::sort(byHash.begin(), byHash.end());
  constexpr int32_t kTaken = -1;
  for (size_t i = 0; i < byHash.size(); ++i) {
    const int32_t firstMatch = byHash[i].record;
    if (firstMatch == kTaken) continue;
    // The first chunk with a match wins; within it, the last match. Most
    // hashes are a name's alone: its entry is not looked at.
    int32_t winner = firstMatch;
    for (size_t j = i + 1; j < byHash.size() && byHash[j].nameHash == byHash[i].nameHash; ++j) {
      const int32_t r = byHash[j].record;
      if (r == kTaken || !SameName(NameOf(entries_[static_cast<size_t>(r)]),
                                   NameOf(entries_[static_cast<size_t>(firstMatch)]))) {
        continue;
      }
      if (ChunkOf(r) == ChunkOf(firstMatch)) winner = r;
      byHash[j].record = kTaken;
    }
    wins_[static_cast<size_t>(winner)] = 1;
  }
}

void DoorUserLookup::Keep(std::span<const uint8_t> record) {
  namespace layout = door_user_layout;
  static_assert(sizeof(Entry) == 24);
  // Filled in place: copying a finished entry costs more than filling it.
  const size_t number = entries_.size();
  Entry& entry = entries_.emplace_back();
  // The stored name as DecodeDoorUser reads it, folded as FindDoorUser
  // compares it.
  if (names_.size() < namesEnd_ + kSearchNameLength) {
    names_.resize(std::max(2 * names_.size(), namesEnd_ + kSearchNameLength));
  }
  const std::string_view folded = FoldSearchName(
      DoorUserNameIn(record.first<kDoorUserRecordLength>()), names_.data() + namesEnd_);
  entry.nameAt = static_cast<uint32_t>(namesEnd_);
  entry.nameLength = static_cast<uint8_t>(folded.size());
  namesEnd_ += folded.size();
  // Only records with a key can be found, as the search walks the index.
  entry.searchable = number < keys_.size() && keys_[number] == ComputeNameKey(folded);
  entry.isAdministrator = record[layout::kIsAdministrator] != 0;
  entry.followsRules = record[layout::kFollowsRules] != 0;
  entry.isFrozen = record[layout::kIsFrozen] != 0;
  if (!IsStoredNoEndDate(record, layout::kImmunityUntil) ||
      !IsStoredNoEndDate(record, layout::kFrozenUntil)) {
    entry.datesAt = static_cast<int32_t>(dates_.size());
    EndDates& dates = dates_.emplace_back();
    StoreText(dates.immunityUntil, record, layout::kImmunityUntil);
    StoreText(dates.frozenUntil, record, layout::kFrozenUntil);
  }
  entry.firstComment = DecodeSigned32(record, layout::kFirstComment);
  entry.upgradePoints = DecodeSigned32(record, layout::kUpgradePoints);
}

DoorUser DoorUserLookup::Find(std::string_view name) {
  const Text wanted = FoldText(Cut(name, kDoorUserNameCapacity));
  DoorUser user = NewDoorUser(wanted);
  FindFolded(wanted, user);
  return user;
}

void DoorUserLookup::FindFolded(std::string_view folded, DoorUser& user) {
  int32_t found = -1;
  // wins_ has an entry for every record, and a byte's size to divide by.
  if (next_ < wins_.size() && wins_[next_] != 0 && SameName(NameOf(entries_[next_]), folded)) {
    found = static_cast<int32_t>(next_);
  } else if (const NameKey key = ComputeNameKey(folded); key < kNameKeys && !keyStart_.empty()) {
    const uint32_t hash = HashOf(folded);
    const auto end = order_.begin() + keyStart_[key + 1];
    for (auto at = order_.begin() + keyStart_[key]; at != end; ++at) {
      const auto r = static_cast<size_t>(at->record);
      if (at->nameHash == hash && wins_[r] != 0 && SameName(NameOf(entries_[r]), folded)) {
        found = at->record;
        break;
      }
    }
  }
  if (found < 0) {
    // The record a first run creates: NewDoorUser's values.
    user.isAdministrator = false;
    user.followsRules = true;
    NoEndDate(user.immunityUntil);
    user.isFrozen = false;
    NoEndDate(user.frozenUntil);
    user.firstComment = -1;
    user.upgradePoints = 0;
    return;
  }
  next_ = static_cast<size_t>(found) + 1;
  const Entry& entry = entries_[static_cast<size_t>(found)];
  user.isAdministrator = entry.isAdministrator;
  user.followsRules = entry.followsRules;
  user.isFrozen = entry.isFrozen;
  if (entry.datesAt < 0) {
    NoEndDate(user.immunityUntil);
    NoEndDate(user.frozenUntil);
  } else {
    const EndDates& dates = dates_[static_cast<size_t>(entry.datesAt)];
    user.immunityUntil.assign(dates.immunityUntil + 1,
                              static_cast<uint8_t>(dates.immunityUntil[0]));
    user.frozenUntil.assign(dates.frozenUntil + 1, static_cast<uint8_t>(dates.frozenUntil[0]));
  }
  user.firstComment = entry.firstComment;
  user.upgradePoints = entry.upgradePoints;
}

}  // namespace kw::report
