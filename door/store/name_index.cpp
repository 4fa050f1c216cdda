/*
 * Finds a record by its 16-bit name key, where a key's position in the index is also its record's
 * number. The scan collects the positions of equal keys chunk by chunk, and the reader fetches
 * those records in grouped reads and puts each to the caller's matcher, since different names can
 * share a key. The first chunk with an accepted record ends the scan. An index that cannot be read
 * ends the run, while an unreadable record only reaches the matcher as an empty span.
 */
#include "door/store/name_index.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "common/big_array.h"
#include "common/coding.h"
#include "common/text.h"
#include "door/core/door_exit.h"

namespace kw {

namespace {

// Reads the records of one chunk's matches, `numbers` in ascending order, and
// asks `matches` about each in that order. Runs of close numbers are read at
// once; no read goes past the file's last whole record (`recordCount`).
class MatchReader {
 public:
  MatchReader(RecordFile& records, const RecordMatcher& matches)
      : records_(records), matches_(matches) {}

  // The last number `matches` accepted, or -1.
  int32_t Visit(const std::vector<int32_t>& numbers) {
    const size_t length = records_.recordLength();
    int32_t found = -1;
    for (size_t first = 0; first < numbers.size();) {
      size_t end = first + 1;
      // Comparing neighbours relies on the ascending order. With records of 1000 bytes, numbers 5
      // and 8 have 2000 bytes between them and share a read; 5 and 100 have 94000 between them and
      // do not.
      while (end < numbers.size() && Close(numbers[end - 1], numbers[end], length) &&
             Span(numbers[first], numbers[end], length) <= kMatchReadBytes) {
        ++end;
      }
      const int32_t firstNumber = numbers[first];
      const size_t readable = Read(firstNumber, numbers[end - 1], length);
      for (size_t n = first; n < end; ++n) {
        const auto at = static_cast<size_t>(numbers[n] - firstNumber) * length;
        std::span<const uint8_t> record;
        // A short or failed read leaves the span empty, yet the matcher is still asked about that
        // number.
        if (at + length <= readable) record = std::span<const uint8_t>(buffer_).subspan(at, length);
        if (matches_(records_, numbers[n], record)) found = numbers[n];
      }
      first = end;
    }
    return found;
  }

 private:
  static size_t Span(int32_t first, int32_t last, size_t length) {
    return (static_cast<size_t>(last - first) + 1) * length;
  }
  static bool Close(int32_t previous, int32_t next, size_t length) {
    return static_cast<size_t>(next - previous - 1) * length <= kMatchGapBytes;
  }

  // Reads records first..last, as far as the file has them; the bytes read.
  size_t Read(int32_t first, int32_t last, size_t length) {
    // A count that cannot be read becomes 0, so every record of the search is then handed over
    // empty.
    if (recordCount_ < 0) recordCount_ = records_.RecordCount().value_or(0);
    const int32_t end = std::min(last + 1, recordCount_);
    if (end <= first) return 0;
    buffer_.resize(Span(first, end - 1, length));
    const std::optional<size_t> read =
        records_.ReadBlock(static_cast<int64_t>(first) * static_cast<int64_t>(length), buffer_);
    return read.value_or(0);
  }

  RecordFile& records_;
  const RecordMatcher& matches_;
  int32_t recordCount_ = -1;  // taken at the first read
  BlockBuffer buffer_;
};

}  // namespace

Text SearchName(std::string_view name) {
  SearchNameBuffer folded{};
  return Text(FoldSearchName(name, folded));
}

bool FoldsTo(std::span<const uint8_t> record, size_t offset, size_t capacity,
             std::string_view wanted) {
  // A record that ends before the length byte counts as holding an empty name.
  if (offset >= record.size()) return wanted.empty();
  // A damaged length byte cannot lead past the field or the record: 200 with a capacity of 30
  // compares 30 characters at most.
  const size_t length =
      std::min({static_cast<size_t>(record[offset]), capacity, record.size() - offset - 1});
  if (length != wanted.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    // Only the stored side is folded here, so `wanted` must come in folded already, as from
    // SearchName.
    if (FoldChar(record[offset + 1 + i]) != static_cast<uint8_t>(wanted[i])) return false;
  }
  return true;
}

int32_t FindInNameIndex(DoorFiles& files, const NameIndexFiles& which, NameKey key,
                        const RecordMatcher& matches) {
  RecordFile index = files.OpenWithRetry(which.index, false);
  if (!index) ErrorExit(which.indexError);
  // ErrorExit unwinds, so the index opened above is closed by its destructor.
  if (files.dos().LargestFreeBlock() < kIndexBufferLength) ErrorExit(DoorError::exNoMemory);
  RecordFile records = files.OpenWithRetry(which.records, false);
  if (!records) ErrorExit(which.recordsOpenError);
  return SearchNameIndex(index, records, key, matches, which.indexError);
}

int32_t SearchNameIndex(RecordFile& index, RecordFile& records, NameKey key,
                        const RecordMatcher& matches, DoorError indexError) {
  BlockBuffer buffer(kIndexBufferLength);
  constexpr int64_t kMaxRecordNumber = std::numeric_limits<int32_t>::max();
  MatchReader reader(records, matches);
  std::vector<int32_t> numbers;
  int64_t keysRead = 0;
  int32_t found = -1;
  while (found < 0 && keysRead <= kMaxRecordNumber) {
    const std::optional<size_t> read =
        index.ReadBlock(keysRead * static_cast<int64_t>(kIndexKeyLength), buffer);
    if (!read) ErrorExit(indexError);
    const size_t keys = *read / kIndexKeyLength;
    // Reached at the end of the index, also when only a lone odd byte is left there.
    if (keys == 0) break;
    numbers.clear();
    for (size_t i = 0; i < keys; ++i) {
      if (DecodeFixed16(buffer, i * kIndexKeyLength) != key) continue;
      const int64_t number = keysRead + static_cast<int64_t>(i);
      if (number > kMaxRecordNumber) break;
      numbers.push_back(static_cast<int32_t>(number));
    }
    // Every match of the chunk is visited: a later one replaces an earlier.
    found = reader.Visit(numbers);
    // Advances by whole keys actually read: 7 bytes give 3 keys, and the next read starts at byte
    // 6.
    keysRead += static_cast<int64_t>(keys);
  }
  return found;
}

}  // namespace kw
