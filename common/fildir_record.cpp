/*
 * Setters encode into the record's own array, so the entry it was copied from stays unchanged
 * until a caller writes bytes() back.
 */
#include "common/fildir_record.h"

#include <algorithm>

#include "common/coding.h"

namespace kw {

FildirRecord::FildirRecord(std::span<const uint8_t, kRecordLength> stored) {
  // Both sides are kRecordLength long, so no byte is left unset.
  std::copy(stored.begin(), stored.end(), bytes_.begin());
}

void FildirRecord::setFileSize(int32_t v) { EncodeSigned32(bytes_, kFileSize, v); }

void FildirRecord::setUploaderNumber(int16_t v) { EncodeSigned16(bytes_, kUploaderNumber, v); }

void FildirRecord::setExcludeWord(uint16_t v) { EncodeFixed16(bytes_, kExcludeWord, v); }

void FildirRecord::setIncludeWord(int16_t v) { EncodeSigned16(bytes_, kIncludeWord, v); }

}  // namespace kw
