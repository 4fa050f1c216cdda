#include "upstat/users_update.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/bbs_user.h"
#include "common/big_array.h"
#include "common/coding.h"
#include "common/text.h"
#include "upstat/read_whole.h"

namespace kw::upstat {

namespace {

constexpr size_t kLength = BbsUser::kRecordLength;

// The records of a block whose total changed: from the first to the last of
// them, written back in one write (those between as they were read). A
// record whose total is already right is not written at all.
class ChangedRecords {
 public:
  void Add(size_t record) {
    if (first_ > record) first_ = record;
    end_ = record + 1;
  }
  // Writes them back into the file, whose block starts at record `block`;
  // `position` is the file position, before and after.
  bool WriteBack(platform::Dos& dos, platform::FileHandle users, size_t block,
                 std::span<const uint8_t> bytes, size_t& position) const {
    if (end_ == 0) return true;
    const size_t offset = (block + first_) * kLength;
    if (dos.Seek(users, static_cast<int64_t>(offset)) != platform::deOk) return false;
    if (dos.Write(users, bytes.subspan(first_ * kLength, (end_ - first_) * kLength)) !=
        platform::deOk) {
      return false;
    }
    position = (block + end_) * kLength;
    return true;
  }

 private:
  size_t first_ = SIZE_MAX;
  size_t end_ = 0;
};

}  // namespace

UpstatError UpdateUsers(platform::Console& console, platform::Dos& dos, platform::FileHandle users,
                        std::span<const uint32_t> totals) {
  console.Write("\r\nLinking uploaded bytes to users file.\r\nUpdating user: ");
  const int counterColumn = console.CursorColumn();
  const int counterRow = console.CursorRow();
  if (dos.Seek(users, 0) != platform::deOk) return ueReadUsers;
  size_t position = 0;
  BlockBuffer block(std::min(totals.size(), kUpdateBlockRecords) * kLength);
  for (size_t first = 0; first < totals.size(); first += kUpdateBlockRecords) {
    const size_t records = std::min(totals.size() - first, kUpdateBlockRecords);
    const std::span<uint8_t> wanted(block.data(), records * kLength);
    // A file that ends early still has its whole records before the end
    // rewritten; a failed read leaves the block as it was.
    // A write that stopped short of the block's end left the position there.
    if (position != first * kLength) {
      if (dos.Seek(users, static_cast<int64_t>(first * kLength)) != platform::deOk) {
        return ueReadUsers;
      }
      position = first * kLength;
    }
    const std::optional<size_t> read = ReadUpTo(dos, users, wanted);
    const size_t whole = read ? *read / kLength : 0;
    position += read.value_or(0);
    ChangedRecords changed;
    for (size_t r = 0; r < records; ++r) {
      const size_t i = first + r;
      console.Write(NumToText(static_cast<int64_t>(i)));
      console.MoveCursor(counterColumn, counterRow);
      if (r == whole) {
        if (!changed.WriteBack(dos, users, first, wanted, position)) return ueWriteUsers;
        return ueReadUsers;
      }
      const size_t at = r * kLength + BbsUser::kBytesUploaded;
      const auto total = static_cast<int32_t>(totals[i]);
      if (DecodeSigned32(wanted, at) == total) continue;
      EncodeSigned32(wanted, at, total);
      changed.Add(r);
    }
    if (!changed.WriteBack(dos, users, first, wanted, position)) return ueWriteUsers;
  }
  console.Write(NumToText(static_cast<int64_t>(totals.size())) + " OK.\r\n");
  return ueNone;
}

}  // namespace kw::upstat
