#include "upstat/fildir_scan.h"

#include <algorithm>
#include <span>

#include "common/big_array.h"
#include "common/fildir_record.h"
#include "upstat/read_whole.h"

namespace kw::upstat {
namespace {

void CountEntry(FildirEntryView entry, UploadTotals& totals) {
  uint32_t size = static_cast<uint32_t>(entry.fileSize());
  if (entry.IsCounted()) {
    size_t uploader = static_cast<size_t>(entry.uploaderNumber());
    // An uploader with no USERS.DAT record has no total to add to: it
    // counts for nobody rather than landing outside the table.
    if (uploader < totals.perUser.size()) {
      totals.perUser[uploader] += size;
      totals.countedBytes += size;
      return;
    }
  }
  totals.killedBytes += size;
}

}  // namespace

UpstatError ScanFildir(platform::Dos& dos, platform::FileHandle fildir, uint64_t recordCount,
                       UploadTotals& totals) {
  constexpr size_t kLength = FildirRecord::kRecordLength;
  if (dos.Seek(fildir, 0) != platform::deOk) return ueReadFildir;
  BlockBuffer block(kScanBlockRecords * kLength);
  uint64_t remaining = recordCount;
  while (remaining > 0) {
    size_t records = static_cast<size_t>(std::min<uint64_t>(remaining, kScanBlockRecords));
    std::span<uint8_t> wanted(block.data(), records * kLength);
    if (!ReadWhole(dos, fildir, wanted)) return ueReadFildir;
    for (size_t r = 0; r < records; ++r) {
      CountEntry(FildirEntryView(wanted.subspan(r * kLength).first<kLength>()), totals);
    }
    remaining -= records;
  }
  return ueNone;
}

}  // namespace kw::upstat
