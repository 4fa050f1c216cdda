/*
 * Gives access by record number to one open DOS file and owns its handle. A non-null `dos_` is
 * what marks the object as open, so moving and closing both clear it, and the handle is closed
 * once. Record calls turn a number into a byte offset and seek before each transfer, so none
 * depends on where the last one left the file.
 */
#include "door/store/record_file.h"

#include <utility>

#include "common/saturate.h"

namespace kw {

using platform::deOk;

RecordFile::RecordFile(RecordFile&& other) noexcept
    : dos_(std::exchange(other.dos_, nullptr)),
      handle_(other.handle_),
      recordLength_(other.recordLength_),
      error_(other.error_) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    // The file held until now is closed first, and any error from that is dropped.
    Close();
    dos_ = std::exchange(other.dos_, nullptr);
    handle_ = other.handle_;
    recordLength_ = other.recordLength_;
    error_ = other.error_;
  }
  return *this;
}

RecordFile::~RecordFile() { Close(); }

std::optional<int32_t> RecordFile::RecordCount() {
  if (!isOpen()) return std::nullopt;
  const platform::DosResult<int64_t> size = dos_->Size(handle_);
  if (!size.ok() || size.value < 0) return std::nullopt;
  // Division drops a trailing part: 1000 bytes in records of 96 make 10.
  const int64_t records = size.value / static_cast<int64_t>(recordLength_);
  return SaturateToInt32(records);
}

bool RecordFile::SeekRecord(int32_t number, size_t length) {
  if (!isOpen() || number < 0 || length != recordLength_) return false;
  // Widened before multiplying, since a large number times the length can exceed 32 bits.
  const int64_t offset = static_cast<int64_t>(number) * static_cast<int64_t>(recordLength_);
  return dos_->Seek(handle_, offset) == deOk;
}

bool RecordFile::ReadRecord(int32_t number, std::span<uint8_t> record) {
  if (!SeekRecord(number, record.size())) return false;
  const platform::DosResult<size_t> read = dos_->Read(handle_, record);
  return read.ok() && read.value == record.size();
}

bool RecordFile::WriteRecord(int32_t number, std::span<const uint8_t> record) {
  if (!SeekRecord(number, record.size())) return false;
  return dos_->Write(handle_, record) == deOk;
}

bool RecordFile::WriteRecords(int32_t first, std::span<const uint8_t> records) {
  // The open check must come first: a handle that was never opened has a record length of 0, which
  // the remainder would divide by.
  if (!isOpen() || records.empty() || records.size() % recordLength_ != 0) return false;
  if (!SeekRecord(first, recordLength_)) return false;
  return dos_->Write(handle_, records) == deOk;
}

std::optional<size_t> RecordFile::ReadBlock(int64_t offset, std::span<uint8_t> buffer) {
  if (!isOpen() || offset < 0) return std::nullopt;
  if (dos_->Seek(handle_, offset) != deOk) return std::nullopt;
  const platform::DosResult<size_t> read = dos_->Read(handle_, buffer);
  if (!read.ok()) return std::nullopt;
  return read.value;
}

std::optional<platform::FileView> RecordFile::ViewBlock(int64_t offset, size_t length) {
  if (!isOpen() || offset < 0) return std::nullopt;
  platform::DosResult<platform::FileView> view = dos_->View(handle_, offset, length);
  if (!view.ok()) return std::nullopt;
  return std::move(view.value);
}

platform::DosError RecordFile::Close() {
  if (!isOpen()) return deOk;
  // Cleared before the call, so even a close that reports an error is not tried again by the
  // destructor.
  platform::Dos* dos = std::exchange(dos_, nullptr);
  error_ = platform::deInvalidHandle;
  return dos->Close(handle_);
}

}  // namespace kw
