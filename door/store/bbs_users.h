// MBBS's user base as the door uses it: USERS.DAT, one 1024-byte BbsUser per
// user number, and USERS.IDX, one NameKey per USERS.DAT record in the same
// order. MBBS owns and maintains both; the door reads records, writes back a
// record it read, and finds users by name. Every operation opens the files it
// needs and closes them before it returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bbs_user.h"
#include "door/store/door_file.h"

namespace kw {

// The bytes a stored userName may take, as BbsUser::userName reads it: its
// length byte may describe every byte up to addressLength.
inline constexpr size_t kStoredUserNameLength = BbsUser::kAddressLength - BbsUser::kUserName - 1;

// Reads record `userNumber` of USERS.DAT into `user`. A failed open or read
// (a number beyond the end of the file included): ErrorExit 4.
void ReadBbsUser(DoorFiles& files, int32_t userNumber, BbsUser& user);

// Writes all 1024 bytes of `user` at record `userNumber`, so every byte it
// was read with goes back unchanged. A failed open: ErrorExit 4; a failed
// write (or a write the close reports as lost): ErrorExit 9.
void WriteBbsUser(DoorFiles& files, int32_t userNumber, const BbsUser& user);

// The USERS.DAT record number of the user called `name`, or -1. The name is
// cut to 30 characters and folded; a record matches when its key in
// USERS.IDX equals the name's key and its folded userName equals the folded
// name exactly (a stored name over 30 characters never matches). Two matches
// in one chunk of 10000 keys: the later wins; in different chunks: the
// earlier. USERS.IDX cannot be opened or read: ErrorExit 4, as for USERS.DAT;
// less than 20000 bytes in one free block: ErrorExit 8.
int32_t FindBbsUser(DoorFiles& files, std::string_view name);

}  // namespace kw
