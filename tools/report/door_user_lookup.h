// The door's user file KW.USR and its index KW.IDX read once for the board
// report, so that every MBBS caller's door record is found in memory by the
// rule of FindDoorUser instead of a scan of KW.IDX a caller: a record
// matches a name where its key in KW.IDX is the name's key and its folded
// userName is the name (cut to 30, folded); the first chunk of 10000 keys
// holding a match wins, and within it the last match. A key past the end of
// KW.USR is no match, as in FindDoorUser. A name with no record gets the
// record the door would create for it (NewDoorUser).
//
// Each door record is kept as a small fixed entry beside its folded name.
// Both files are read in blocks (block_reading.h). KW.IDX cannot be opened or
// read: ErrorExit 13; KW.USR: 5 or 6.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/name_key.h"
#include "door/store/door_file.h"
#include "door/store/door_user.h"

namespace kw::report {

class DoorUserLookup {
 public:
  void Read(DoorFiles& files);

  // The door record FindOrCreateDoorUser would give `name`.
  DoorUser Find(std::string_view name) const;
  // The records KW.USR holds.
  int32_t recordCount() const { return static_cast<int32_t>(entries_.size()); }

 private:
  // What the report needs of a record: 32 bytes.
  struct Entry {
    uint32_t nameAt = 0;  // in names_, folded
    uint8_t nameLength = 0;
    int32_t firstComment = -1;
    int32_t upgradePoints = 0;
    bool isAdministrator = false;
    bool followsRules = true;
    bool isFrozen = false;
    char immunityUntil[kDateCapacity + 1] = {};  // length byte, then the text
    char frozenUntil[kDateCapacity + 1] = {};
  };

  void Keep(const DoorUser& user);
  std::string_view NameOf(const Entry& entry) const {
    return std::string_view(names_).substr(entry.nameAt, entry.nameLength);
  }

  std::vector<NameKey> keys_;  // KW.IDX
  std::vector<Entry> entries_;  // by record number
  std::string names_;           // the folded names, end to end
  // The winning record of each folded name (a view into names_).
  std::unordered_map<std::string_view, int32_t> winner_;
};

}  // namespace kw::report
