/*
 * Gives typed access to one 256-byte entry held as raw bytes: getters decode from the array at
 * each call and setters encode straight back into it, so no field value is cached.
 */
#include "common/fildir_record.h"

#include <algorithm>

#include "common/coding.h"

namespace kw {

FildirRecord::FildirRecord(std::span<const uint8_t, kRecordLength> stored) {
  std::copy(stored.begin(), stored.end(), bytes_.begin());
}

int32_t FildirRecord::fileSize() const { return DecodeSigned32(bytes_, kFileSize); }
void FildirRecord::setFileSize(int32_t v) { EncodeSigned32(bytes_, kFileSize, v); }

int16_t FildirRecord::uploaderNumber() const { return DecodeSigned16(bytes_, kUploaderNumber); }
void FildirRecord::setUploaderNumber(int16_t v) { EncodeSigned16(bytes_, kUploaderNumber, v); }

uint16_t FildirRecord::excludeWord() const { return DecodeFixed16(bytes_, kExcludeWord); }
void FildirRecord::setExcludeWord(uint16_t v) { EncodeFixed16(bytes_, kExcludeWord, v); }

int16_t FildirRecord::includeWord() const { return DecodeSigned16(bytes_, kIncludeWord); }
void FildirRecord::setIncludeWord(int16_t v) { EncodeSigned16(bytes_, kIncludeWord, v); }

// With includeWord -1, excludeWord 1 gives false and 0 gives true. A default-built record gives
// false, its entryMark being 0.
bool FildirRecord::IsCounted() const {
  return uploaderNumber() >= 0 && entryMark() != 0 && (includeWord() >= 0 || excludeWord() == 0);
}

}  // namespace kw
