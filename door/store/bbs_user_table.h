// MBBS's user base read once for a run that looks up every door user by name
// (UPGRADE): USERS.IDX whole and USERS.DAT in large reads, in one pass each,
// instead of a FindBbsUser per name. Each name gets the record FindBbsUser
// would return, by the same rule: a record matches where its key in USERS.IDX
// is the name's key and its folded userName is the name; the first chunk of
// 10000 keys holding a match wins, and within it the last match.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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

  // Room for `expectedNames` names without growing.
  explicit BbsUserTable(size_t expectedNames);
  BbsUserTable(const BbsUserTable&) = delete;
  BbsUserTable& operator=(const BbsUserTable&) = delete;

  // Adds `name` to the names to look up (cut to 30 and folded here, as
  // FindBbsUser does); returns the place to Find it by. The same name twice
  // is looked up once.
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
  // One name looked for, however many of the names given it stands for;
  // the name is kept within, so a look-up that finds it touches one line of
  // memory besides its slot.
  struct Candidate {
    std::array<char, BbsUser::kUserNameCapacity> name{};  // folded
    uint8_t length = 0;
    NameKey key = 0;
    int32_t number = -1;  // the winning record so far
    int32_t chunk = -1;   // the chunk it lies in
    int32_t summary = 0;

    std::string_view Name() const { return std::string_view(name.data(), length); }
  };

  // The candidate for `folded` (at most 30 bytes), added when `add`; -1 when
  // there is none.
  int32_t Lookup(std::string_view folded, bool add);
  // Twice the slots, every candidate placed again.
  void Grow();
  void ReadIndex(RecordFile& index);
  void ReadUsers(RecordFile& users, int32_t userCount, const Summary& summarize);

  std::vector<Candidate> candidates_;
  // Open addressing over candidates_ by name, at least twice as many slots
  // as names: the high half of the name's hash above 1 + the candidate's
  // place, 0 for a free slot.
  std::vector<uint64_t> slots_;
  std::vector<NameKey> keys_;  // USERS.IDX
  // By key: the first chunk holding that key at a number past the end of
  // USERS.DAT (an index longer than the file; usually none).
  std::unordered_map<NameKey, int32_t> pastEndChunk_;
};

}  // namespace kw
