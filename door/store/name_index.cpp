#include "door/store/name_index.h"

#include <limits>
#include <optional>
#include <vector>

#include "common/coding.h"
#include "door/terminal/door_exit.h"

namespace kw {

namespace {

constexpr int kNoMemoryError = 8;

}  // namespace

int32_t FindInNameIndex(DoorFiles& files, const NameIndexFiles& which, NameKey key,
                        const RecordMatcher& matches) {
  RecordFile index = files.OpenWithRetry(which.index, false);
  if (!index) ErrorExit(which.indexError);
  if (files.dos().LargestFreeBlock() < kIndexBufferLength) ErrorExit(kNoMemoryError);
  RecordFile records = files.OpenWithRetry(which.records, false);
  if (!records) ErrorExit(which.recordsOpenError);
  return SearchNameIndex(index, records, key, matches, which.indexError);
}

int32_t SearchNameIndex(RecordFile& index, RecordFile& records, NameKey key,
                        const RecordMatcher& matches, int indexError) {
  std::vector<uint8_t> buffer(kIndexBufferLength);
  constexpr int64_t kMaxRecordNumber = std::numeric_limits<int32_t>::max();
  int64_t keysRead = 0;
  int32_t found = -1;
  while (found < 0 && keysRead <= kMaxRecordNumber) {
    const std::optional<size_t> read =
        index.ReadBlock(keysRead * static_cast<int64_t>(kIndexKeyLength), buffer);
    if (!read) ErrorExit(indexError);
    const size_t keys = *read / kIndexKeyLength;
    if (keys == 0) break;
    for (size_t i = 0; i < keys; ++i) {
      if (DecodeFixed16(buffer, i * kIndexKeyLength) != key) continue;
      const int64_t number = keysRead + static_cast<int64_t>(i);
      if (number > kMaxRecordNumber) break;
      const auto recordNumber = static_cast<int32_t>(number);
      if (matches(records, recordNumber)) found = recordNumber;
    }
    keysRead += static_cast<int64_t>(keys);
  }
  return found;
}

}  // namespace kw
