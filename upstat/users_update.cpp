#include "upstat/users_update.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/bbs_user.h"
#include "common/coding.h"
#include "common/text.h"
#include "upstat/read_whole.h"

namespace kw::upstat {

namespace {

constexpr size_t kLength = BbsUser::kRecordLength;

// Writes the first `records` records of `block` back at record `first`.
bool WriteBack(platform::Dos& dos, platform::FileHandle users, size_t first,
               std::span<const uint8_t> block, size_t records) {
  const auto offset = static_cast<int64_t>(first * kLength);
  return dos.Seek(users, offset) == platform::deOk &&
         dos.Write(users, block.first(records * kLength)) == platform::deOk;
}

}  // namespace

UpstatError UpdateUsers(platform::Console& console, platform::Dos& dos, platform::FileHandle users,
                        std::span<const uint32_t> totals) {
  console.Write("\r\nLinking uploaded bytes to users file.\r\nUpdating user: ");
  const int counterColumn = console.CursorColumn();
  const int counterRow = console.CursorRow();
  if (dos.Seek(users, 0) != platform::deOk) return ueReadUsers;
  std::vector<uint8_t> block(std::min(totals.size(), kUpdateBlockRecords) * kLength);
  for (size_t first = 0; first < totals.size(); first += kUpdateBlockRecords) {
    const size_t records = std::min(totals.size() - first, kUpdateBlockRecords);
    const std::span<uint8_t> wanted(block.data(), records * kLength);
    // A file that ends early still has its whole records before the end
    // rewritten; a failed read leaves the block as it was.
    const std::optional<size_t> read = ReadUpTo(dos, users, wanted);
    const size_t whole = read ? *read / kLength : 0;
    for (size_t r = 0; r < records; ++r) {
      const size_t i = first + r;
      console.Write(NumToText(static_cast<int64_t>(i)));
      console.MoveCursor(counterColumn, counterRow);
      if (r == whole) {
        if (r > 0 && !WriteBack(dos, users, first, wanted, r)) return ueWriteUsers;
        return ueReadUsers;
      }
      EncodeSigned32(wanted, r * kLength + BbsUser::kBytesUploaded,
                     static_cast<int32_t>(totals[i]));
    }
    // Back over the block just read; the next read then follows on.
    if (!WriteBack(dos, users, first, wanted, records)) return ueWriteUsers;
  }
  console.Write(NumToText(static_cast<int64_t>(totals.size())) + " OK.\r\n");
  return ueNone;
}

}  // namespace kw::upstat
