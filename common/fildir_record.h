// MBBS's file directory, FILDIR: 256 bytes per file entry. Only the fields
// below are given names; every other byte is kept as it is.
//
//   0x00 entryMark       byte; 0 = the entry counts for nobody
//   0x79 fileSize        32-bit signed, bytes
//   0x7D uploaderNumber  16-bit signed; USERS.DAT record of the uploader,
//                        negative = counts for nobody
//   0x7F excludeWord     16-bit; non-zero = killed/private, unless includeWord
//                        is 0 or more
//   0x86 includeWord     16-bit signed
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/coding.h"

namespace kw {

// The fields of one entry where it is stored, read without a copy: a scan of
// FILDIR looks at a few bytes of each 256.
class FildirEntryView {
 public:
  static constexpr size_t kRecordLength = 256;

  static constexpr size_t kEntryMark = 0x00;
  static constexpr size_t kFileSize = 0x79;
  static constexpr size_t kUploaderNumber = 0x7D;
  static constexpr size_t kExcludeWord = 0x7F;
  static constexpr size_t kIncludeWord = 0x86;

  explicit FildirEntryView(std::span<const uint8_t, kRecordLength> stored) : bytes_(stored) {}

  uint8_t entryMark() const { return bytes_[kEntryMark]; }
  int32_t fileSize() const { return DecodeSigned32(bytes_, kFileSize); }
  int16_t uploaderNumber() const { return DecodeSigned16(bytes_, kUploaderNumber); }
  uint16_t excludeWord() const { return DecodeFixed16(bytes_, kExcludeWord); }
  int16_t includeWord() const { return DecodeSigned16(bytes_, kIncludeWord); }

  // True when the file counts for its uploader: a valid uploader number, a
  // live entry, and not marked killed/private. Every other entry is a
  // killed/private file.
  bool IsCounted() const {
    return uploaderNumber() >= 0 && entryMark() != 0 && (includeWord() >= 0 || excludeWord() == 0);
  }

 private:
  std::span<const uint8_t, kRecordLength> bytes_;
};

class FildirRecord {
 public:
  static constexpr size_t kRecordLength = FildirEntryView::kRecordLength;

  static constexpr size_t kEntryMark = FildirEntryView::kEntryMark;
  static constexpr size_t kFileSize = FildirEntryView::kFileSize;
  static constexpr size_t kUploaderNumber = FildirEntryView::kUploaderNumber;
  static constexpr size_t kExcludeWord = FildirEntryView::kExcludeWord;
  static constexpr size_t kIncludeWord = FildirEntryView::kIncludeWord;

  FildirRecord() { bytes_.fill(0); }
  // A copy of one stored record.
  explicit FildirRecord(std::span<const uint8_t, kRecordLength> stored);

  std::span<uint8_t, kRecordLength> bytes() { return bytes_; }
  std::span<const uint8_t, kRecordLength> bytes() const { return bytes_; }

  FildirEntryView view() const { return FildirEntryView(bytes_); }

  uint8_t entryMark() const { return bytes_[kEntryMark]; }
  void setEntryMark(uint8_t v) { bytes_[kEntryMark] = v; }
  int32_t fileSize() const { return view().fileSize(); }
  void setFileSize(int32_t v);
  int16_t uploaderNumber() const { return view().uploaderNumber(); }
  void setUploaderNumber(int16_t v);
  uint16_t excludeWord() const { return view().excludeWord(); }
  void setExcludeWord(uint16_t v);
  int16_t includeWord() const { return view().includeWord(); }
  void setIncludeWord(int16_t v);

  bool IsCounted() const { return view().IsCounted(); }

 private:
  std::array<uint8_t, kRecordLength> bytes_;
};

static_assert(FildirRecord::kRecordLength == 256);
static_assert(FildirRecord::kFileSize + 4 == FildirRecord::kUploaderNumber);
static_assert(FildirRecord::kUploaderNumber + 2 == FildirRecord::kExcludeWord);
static_assert(FildirRecord::kIncludeWord + 2 <= FildirRecord::kRecordLength);

}  // namespace kw
