// The door's user file KW.USR and its index KW.IDX: key k of KW.IDX is the
// NameKey of the userName of KW.USR record k. Records are found by name
// through the index, created at a user's first door run, and rewritten in
// place. Every operation opens the files it needs and closes them before it
// returns; the door never creates either file during a run.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/store/door_file.h"
#include "door/store/door_user.h"

namespace kw {

// The KW.USR record number of the user called `name`, or -1: the chunked
// index search of FindBbsUser on KW.IDX and KW.USR (name cut to 30 and
// folded, later match in a chunk wins, chunks after a match unread). A key
// beyond the end of KW.USR is no match: the index may be longer than the
// file. KW.IDX cannot be opened or read: ErrorExit 13; no free block of 20000
// bytes: 8; KW.USR cannot be opened: 5; a record cannot be read: 6.
int32_t FindDoorUser(DoorFiles& files, std::string_view name);

// Reads record `number` into `user`. Open failure: ErrorExit 5; read
// failure: 6.
void ReadDoorUser(DoorFiles& files, int32_t number, DoorUser& user);

// Takes KW.IDX and then KW.USR exclusively and, holding both, looks the
// name up again: when another node has created the record since the caller
// looked, that record is read into `user` and its number returned, and
// nothing is written. Otherwise fills `user` with the creation values for
// `name`, appends it to KW.USR and writes its key at the same position of
// KW.IDX. An index
// shorter than KW.USR is first filled with the keys of the records it lacks,
// so it realigns and the look sees them; in a longer one the key at the new
// record's position is replaced. KW.IDX cannot be opened: ErrorExit 13;
// KW.USR: 5; a record or key cannot be written: 7; a record cannot be read:
// 6.
int32_t CreateDoorUser(DoorFiles& files, std::string_view name, DoorUser& user);

// FindDoorUser, then ReadDoorUser of the record found or, when there is
// none, CreateDoorUser with `name` as given. Returns the record number. Two
// nodes meeting a new caller at once leave one record and one key.
int32_t FindOrCreateDoorUser(DoorFiles& files, std::string_view name, DoorUser& user);

// Writes `user` as record `number` of KW.USR. Open failure: ErrorExit 5;
// write failure (or a write the close reports as lost): 7.
void WriteDoorUser(DoorFiles& files, int32_t number, const DoorUser& user);

}  // namespace kw
