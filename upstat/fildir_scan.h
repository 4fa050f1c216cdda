// The scan of FILDIR: every user's uploaded bytes, summed from the file
// entries that count for them, and the bytes in killed/private entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dos.h"
#include "upstat/upstat_error.h"

namespace kw::upstat {

// Sums are kept unsigned so that they wrap on overflow, as the 32-bit signed
// sums of MBBS do, without undefined behaviour; they are read back as signed.
struct UploadTotals {
  explicit UploadTotals(size_t userCount) : perUser(userCount, 0) {}

  std::vector<uint32_t> perUser;  // indexed by USERS.DAT record number
  uint32_t countedBytes = 0;
  uint32_t killedBytes = 0;

  int32_t UserTotal(size_t user) const { return static_cast<int32_t>(perUser[user]); }
  int32_t Counted() const { return static_cast<int32_t>(countedBytes); }
  int32_t Killed() const { return static_cast<int32_t>(killedBytes); }
  // User 0 is the BBS's own SysOp; an empty user file has none.
  int32_t Sysop() const { return perUser.empty() ? 0 : UserTotal(0); }
  int32_t Users() const {
    return static_cast<int32_t>(countedBytes - (perUser.empty() ? 0u : perUser[0]));
  }
};

// Entries read per Read call.
inline constexpr size_t kScanBlockRecords = 256;

// Reads `recordCount` FILDIR records from the first, in order, and adds each
// entry's fileSize to its uploader's total and the counted sum, or to the
// killed/private sum. An entry whose uploader has no place in `totals` goes to
// the killed/private sum: it counts for nobody. Returns ueNone, or ueReadFildir when a read fails
// or the file ends early; `totals` are then incomplete.
UpstatError ScanFildir(platform::Dos& dos, platform::FileHandle fildir, uint64_t recordCount,
                       UploadTotals& totals);

}  // namespace kw::upstat
