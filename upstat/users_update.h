// The update of USERS.DAT: every user's bytesUploaded set to the total from
// the FILDIR scan, with the user counter shown as it goes.
#pragma once

#include <cstdint>
#include <span>

#include "platform/console.h"
#include "platform/dos.h"
#include "upstat/upstat_error.h"

namespace kw::upstat {

// Writes "Linking uploaded bytes to users file." and "Updating user: ", then,
// for every record i of USERS.DAT from the first, shows i over the previous
// number, reads the record, sets its bytesUploaded to totals[i] (read as
// signed) and writes it back in place; every other byte
// of the record is written as read. Ends the line with the count and " OK.".
//
// On failure returns ueReadUsers (a record could not be read whole) or
// ueWriteUsers (it could not be written back), with the cursor after the
// counter; the records before the failing one are already rewritten, those
// after it are untouched.
UpstatError UpdateUsers(platform::Console& console, platform::Dos& dos, platform::FileHandle users,
                        std::span<const uint32_t> totals);

}  // namespace kw::upstat
