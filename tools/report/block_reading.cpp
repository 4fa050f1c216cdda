/*
 * Reads shared files piece by piece, for fixed-length records and for text lines. Both loops open,
 * read one block and close, and carry their place between opens in a local: a record number in
 * one, a byte offset in the other. What was read goes to the caller's visitor. They differ in
 * failure: the record reader ends the run, the line reader returns false.
 */
#include "tools/report/block_reading.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/big_array.h"
#include "door/core/door_exit.h"

namespace kw::report {

int32_t ReadInBlocks(DoorFiles& files, DoorFile file, int32_t holdRecords, BlockErrors errors,
                     const BlockVisitor& visit) {
  // 64 bits wide, so that the byte offset `first * length` does not overflow in a large file.
  const auto length = static_cast<int64_t>(RecordLength(file));
  int32_t first = 0;
  for (;;) {
    RecordFile open = files.OpenWithRetry(file, false);
    if (!open) ErrorExit(errors.open);
    const std::optional<int32_t> count = open.RecordCount();
    if (!count) ErrorExit(errors.read);
    // Also ends the read when the file has shrunk since the last block. With 2048 a hold, 5000
    // records take three opens (2048, 2048, 904), while 4096 take a third open that finds nothing
    // left.
    if (first >= *count) return first;
    const int32_t records = std::min(*count - first, holdRecords);
    const auto bytes = static_cast<size_t>(records * length);
    {
      // The inner braces end the view before the file is closed, so a visitor must not keep the
      // span it is given.
      const std::optional<platform::FileView> view = open.ViewBlock(first * length, bytes);
      if (!view || view->size() != bytes) ErrorExit(errors.read);
      visit(first, records, view->bytes());
    }
    open.Close();
    first += records;
    // A short block was the end as the file stood then.
    if (records < holdRecords) return first;
  }
}

bool ReadLinesInBlocks(platform::Dos& dos, RetryPause& pause, std::string_view path,
                       size_t blockBytes, int attempts, int pauseHundredths,
                       const LineVisitor& visit) {
  BlockBuffer block;    // made at the first open: a board may have no log
  std::string pending;  // a line begun in the block before
  int64_t offset = 0;
  for (;;) {
    platform::DosResult<platform::FileHandle> opened;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
      opened = dos.Open(path, platform::omReadDenyNone);
      // Success and every error but a refusal end the tries at once.
      if (opened.error != platform::deAccessDenied) break;
      if (attempt < attempts) pause.Delay(pauseHundredths);
    }
    if (!opened.ok()) return false;
    block.resize(blockBytes);
    platform::DosResult<size_t> got{};
    if (dos.Seek(opened.value, offset) == platform::deOk) got = dos.Read(opened.value, block);
    dos.Close(opened.value);
    if (!got.ok()) return false;
    if (got.value == 0) break;
    offset += static_cast<int64_t>(got.value);
    const std::string_view text(reinterpret_cast<const char*>(block.data()), got.value);
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string_view::npos;
         start = end + 1, end = text.find('\n', start)) {
      std::string_view line = text.substr(start, end - start);
      // A line may be cut anywhere, even between CR and LF: "ab\r" then "\ncd" leaves "ab\r"
      // pending, the empty rest joins it, and the CR is dropped from the whole. `line` then points
      // into `pending`, which is why that is cleared only after the visit.
      if (!pending.empty()) {
        pending += line;
        line = pending;
      }
      if (line.ends_with('\r')) line.remove_suffix(1);
      visit(line);
      pending.clear();
    }
    pending += text.substr(start);
  }
  if (!pending.empty()) visit(pending);
  return true;
}

}  // namespace kw::report
