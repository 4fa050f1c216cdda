// The update of USERS.DAT: every user's bytesUploaded set to the total from
// the FILDIR scan, with the user counter shown as it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/console.h"
#include "platform/dos.h"
#include "upstat/upstat_error.h"

namespace kw::upstat {

// Records read, and written back, per Read and Write call.
inline constexpr size_t kUpdateBlockRecords = 128;

// Writes "Linking uploaded bytes to users file." and "Updating user: ", then
// goes through USERS.DAT from the first record a block of records at a time:
// reads the block, and for every record i in it shows i over the previous
// number and sets its bytesUploaded to totals[i] (read as signed), then
// writes the block's changed records back in place in one write, from the
// first to the last record whose total changed. Every other byte of a record
// is written as read; a block where no total changed is not written. Ends the line with the count
// and " OK.". The file stays open, and held, throughout: no other program changes a record between
// its read and its write.
//
// On failure returns ueReadUsers or ueWriteUsers, with the counter showing
// the record it stopped at:
//   - a read that fails: the block's first record; the blocks before it are
//     rewritten, the rest untouched;
//   - the file ends early: the first record missing; every whole record
//     before it is rewritten;
//   - a write that fails: the block's last record; the blocks before it are
//     up to date, the rest as the failed write left them.
UpstatError UpdateUsers(platform::Console& console, platform::Dos& dos, platform::FileHandle users,
                        std::span<const uint32_t> totals);

}  // namespace kw::upstat
