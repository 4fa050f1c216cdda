// The door's user file KW.USR and its index KW.IDX read once for the board
// report, so that every MBBS caller's door record is found in memory by the
// rule of FindDoorUser instead of a scan of KW.IDX a caller: a record
// matches a name where its key in KW.IDX is the name's key and its folded
// userName is the name (cut to 30, folded); the first chunk of 10000 keys
// holding a match wins, and within it the last match. A key past the end of
// KW.USR is no match, as in FindDoorUser. A name with no record gets the
// record the door would create for it (NewDoorUser).
//
// Each door record is kept as a small fixed entry beside its folded name,
// and the records sorted by their key in KW.IDX (counting, one pass), each
// with a hash of its name, as BbsUserTable sorts the names UPGRADE looks
// for: the winner for each name is marked by comparing only the records of
// one key, most of them by their hashes alone, and a find that is not the
// record after the last one found walks its key's few records. Both files are read in blocks
// (block_reading.h). KW.IDX cannot be opened or read: ErrorExit 13; KW.USR:
// 5 or 6.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/big_array.h"
#include "common/name_key.h"
#include "door/store/door_file.h"
#include "door/store/door_user.h"

namespace kw::report {

class DoorUserLookup {
 public:
  void Read(DoorFiles& files);

  // The door record FindOrCreateDoorUser would give `name`.
  DoorUser Find(std::string_view name);
  // The same into `user`, for a name already cut to 30 and folded: no text
  // is made, so a pass over every caller allocates nothing here. The record
  // after the one found last is looked at first: where the door records lie
  // in the order the callers are asked for (as on a board whose callers met
  // the door in the order they joined), a find reads memory in order.
  void FindFolded(std::string_view folded, DoorUser& user);
  // The records KW.USR holds.
  int32_t recordCount() const { return static_cast<int32_t>(entries_.size()); }

 private:
  // What the report needs of a record: 24 bytes. Every page of memory a
  // run touches costs it a fault, so the end dates, "000000" in nearly every
  // record, are kept apart where they are not.
  struct Entry {
    uint32_t nameAt = 0;  // in names_, folded
    int32_t firstComment = -1;
    int32_t upgradePoints = 0;
    int32_t datesAt = -1;  // in dates_; -1: both are "000000"
    uint8_t nameLength = 0;
    bool isAdministrator = false;
    bool followsRules = true;
    bool isFrozen = false;
    bool searchable = false;  // its key in KW.IDX is its name's
  };
  struct EndDates {
    char immunityUntil[kDateCapacity + 1] = {};  // length byte, then the text
    char frozenUntil[kDateCapacity + 1] = {};
  };

  void Keep(std::span<const uint8_t> record);
  // Fills keyStart_ and order_ and marks the winners.
  void SortByKey();
  // Marks the winner for each name among `run`, the records of one key in
  // record order.
  // `byHash` is room to sort them in.
  // A searchable record in order_, with the hash of its name: the records of
  // a key are told apart there, without a look at their entries, scattered
  // over the whole board.
  struct Placed {
    uint32_t nameHash = 0;
    int32_t record = 0;
    friend auto operator<=>(const Placed&, const Placed&) = default;
  };
  void MarkWinners(std::span<const Placed> run, std::vector<Placed>& byHash);
  std::string_view NameOf(const Entry& entry) const {
    return {names_.data() + entry.nameAt, entry.nameLength};
  }

  // The arrays of a record each have pages of 2 MB where the system has them
  // (common/big_array.h).
  BigArray<NameKey> keys_;   // KW.IDX
  BigArray<Entry> entries_;  // by record number
  std::vector<EndDates> dates_;
  // The folded names, end to end, up to namesEnd_; folded in place, room
  // for one more at the end.
  BigArray<char> names_;
  size_t namesEnd_ = 0;
  // By record number, 1 where the record is the one FindDoorUser gives for
  // its name: apart from the entries, as it is set in the order of the keys
  // and 64 KB stay in the processor's cache where 1.5 MB do not.
  BigArray<uint8_t> wins_;
  // The searchable records by key, then number; by key, and one past the
  // last, where its run in order_ begins.
  BigArray<Placed> order_;
  BigArray<int32_t> keyStart_;
  size_t next_ = 0;  // the record after the one found last
};

}  // namespace kw::report
