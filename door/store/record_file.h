// One open data file of fixed-length records, closed when the object goes.
// The door's stores open a file, work on whole records and close it again
// within one operation; this handle keeps each of them short and makes sure
// an early end (ErrorExit unwinding) never leaves a file, and its sharing
// hold, behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/dos.h"

namespace kw {

class RecordFile {
 public:
  // A handle that is not open; error() says why.
  explicit RecordFile(platform::DosError error = platform::deInvalidHandle) : error_(error) {}
  // Takes over `handle`, open on `dos`, with records of `recordLength` bytes.
  // REQUIRES: recordLength > 0.
  RecordFile(platform::Dos& dos, platform::FileHandle handle, size_t recordLength)
      : dos_(&dos), handle_(handle), recordLength_(recordLength), error_(platform::deOk) {}
  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  // Closes the file, ignoring a late error: only an explicit Close reports one.
  ~RecordFile();

  bool isOpen() const { return dos_ != nullptr; }
  explicit operator bool() const { return isOpen(); }
  // The DOS error of the failed open; deOk while open.
  platform::DosError error() const { return error_; }
  size_t recordLength() const { return recordLength_; }

  // The number of whole records (a trailing part record does not count), at
  // most INT32_MAX. nullopt when closed or when the size cannot be read.
  std::optional<int32_t> RecordCount();

  // Reads record `number` into `record` (exactly recordLength() bytes). False
  // when closed, for a negative number, on a DOS error, or when the file ends
  // before the whole record.
  bool ReadRecord(int32_t number, std::span<uint8_t> record);
  // Writes `record` (exactly recordLength() bytes) as record `number`; at the
  // record count it appends. False when closed, for a negative number, or on
  // a DOS error.
  bool WriteRecord(int32_t number, std::span<const uint8_t> record);

  // Writes `records`, whole records, as records `first` on, in one write.
  // False when closed, for a negative number, an empty span or one that is
  // not a whole number of records, or on a DOS error.
  bool WriteRecords(int32_t first, std::span<const uint8_t> records);

  // Reads up to buffer.size() bytes from byte `offset` in one read: the
  // number read, fewer at the end of the file, or nullopt on an error.
  std::optional<size_t> ReadBlock(int64_t offset, std::span<uint8_t> buffer);
  // Up to `length` bytes from byte `offset`, to read where they lie
  // (Dos::View): fewer at the end of the file, nullopt on an error.
  std::optional<platform::FileView> ViewBlock(int64_t offset, size_t length);

  // Closes the file and reports a late error (a write the system could not
  // finish). A closed handle reports deOk.
  platform::DosError Close();

 private:
  bool SeekRecord(int32_t number, size_t length);

  platform::Dos* dos_ = nullptr;
  platform::FileHandle handle_ = 0;
  size_t recordLength_ = 0;
  platform::DosError error_ = platform::deInvalidHandle;
};

}  // namespace kw
