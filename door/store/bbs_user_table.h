// MBBS's user base read once for a run that looks up every door user by name
// (UPGRADE): USERS.IDX whole and USERS.DAT in large reads, in one pass each,
// instead of a FindBbsUser per name. Each name gets the record FindBbsUser
// would return: a record matches where its key in USERS.IDX is the name's
// key and HoldsBbsUserName says it is the name (the function FindBbsUser
// decides by); the first chunk of 10000 keys holding a match wins, and
// within it the last match. The names
// are sorted by key, so a record's key in USERS.IDX leads straight to the
// few names it can be: most records need no more than a look at their key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/bbs_user.h"
#include "common/counted_string.h"
#include "common/name_key.h"
#include "door/store/door_file.h"

namespace kw {

// What FindBbsUser(name) would do.
struct BbsUserFind {
  int32_t number = -1;  // the record found, -1 for none
  int32_t summary = 0;  // what the table's Summary made of that record
  bool ends = false;    // FindBbsUser would end the run with ErrorExit 4
};

class BbsUserTable {
 public:
  // Keeps of the record a name finds what the caller needs of it.
  using Summary = std::function<int32_t(const BbsUser& user)>;

  // Room for `expectedNames` names.
  explicit BbsUserTable(size_t expectedNames);
  BbsUserTable(const BbsUserTable&) = delete;
  BbsUserTable& operator=(const BbsUserTable&) = delete;

  // Adds `name` to the names to look up (cut to 30 and folded here, as
  // FindBbsUser does); returns the place to Find it by: 0 for the first name
  // wanted, then 1, 2 and on. REQUIRES: Read has not been called.
  int32_t Want(std::string_view name);

  // Reads the user base for the names wanted, once. Opens USERS.IDX, checks
  // for a free block of 20000 bytes and opens USERS.DAT as FindBbsUser does,
  // both for reading; both stay open (shared) while they are read and are
  // closed before it returns. Cannot be opened or read: ErrorExit 4; too
  // little memory: 8. `summarize` is asked about each record that is, for
  // the moment, the one its name finds.
  void Read(DoorFiles& files, const Summary& summarize);

  // FindBbsUser of the name Want returned `place` for, after Read. `ends`
  // where its scan would meet, before the match decides, a key whose record
  // lies past the end of USERS.DAT.
  BbsUserFind Find(int32_t place) const;

 private:
  // One name looked for, however many of the names given it stands for.
  // Small, as there is one for every door user.
  struct Candidate {
    uint32_t nameAt = 0;  // in names_, folded
    uint8_t length = 0;
    NameKey key = 0;
    int32_t number = -1;  // the winning record so far
    int32_t summary = 0;
  };

  std::string_view NameOf(int32_t place) const {
    const Candidate& candidate = candidates_[static_cast<size_t>(place)];
    return std::string_view(names_).substr(candidate.nameAt, candidate.length);
  }

  // Sorts the places by key and name into order_, one for each name however
  // often it was wanted, and finds where each key's run of them starts.
  void Sort();
  // The place of the candidate with `key` and the stored name `record`
  // holds, or -1.
  int32_t Lookup(NameKey key, std::span<const uint8_t> record) const;
  void ReadIndex(RecordFile& index);
  void ReadUsers(RecordFile& users, int32_t userCount, const Summary& summarize);
  // Starts the lookups of the records after record `number`, up to `end`.
  void PrefetchLookups(size_t number, size_t end) const;

  std::vector<Candidate> candidates_;  // by place, as wanted
  std::string names_;                  // the candidates' names, end to end
  // By place: the place whose candidate stands for that name (the first
  // place it was wanted at).
  std::vector<int32_t> placeOf_;
  std::vector<int32_t> order_;  // one place for each name, by key and name
  // By key, and one past the last: where in order_ the names with that key
  // or a higher one begin.
  std::vector<int32_t> keyStart_;
  std::vector<NameKey> keys_;  // USERS.IDX
  // By key: the first chunk holding that key at a number past the end of
  // USERS.DAT (an index longer than the file; usually none).
  std::unordered_map<NameKey, int32_t> pastEndChunk_;
};

}  // namespace kw
