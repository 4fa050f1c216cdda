// MBBS's user record, USERS.DAT: 1024 bytes per user, record n is user n and
// record 0 the BBS's own SysOp. The record keeps all its bytes; only the fields
// below are given names, everything else passes through untouched.
//
//   0x000 userName        counted string: 30 characters written, up to 61 read
//   0x03E addressLength   byte; below 4 = no valid address
//   0x0A7 callDate1       3 bytes
//   0x0AA callDate2       3 bytes; all equal to callDate1 = first day
//   0x0BC resumeFlag      16-bit; 0 = no resumè written
//   0x0BF bbsTimeLimit    16-bit signed, minutes
//   0x0C5 fileTimeLimit   16-bit signed, minutes
//   0x0C7 logins          32-bit signed counters from here on
//   0x0CF filesUploaded
//   0x0D7 filesDownloaded
//   0x0DF messagesWritten
//   0x0E7 messagesRead
//   0x0EB messagesDumped
//   0x0EF minutesUsed
//   0x0F7 bytesDownloaded
//   0x0FF bytesUploaded
//   0x10C ansiEnabled     byte; non-zero = ANSI terminal
//   0x118 languageCode    byte; 'N' or 'Y' = "G ENDRE" commands
//   0x15C accessFlags     byte; see AccessFlag
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "common/coding.h"
#include "common/counted_string.h"

namespace kw {

enum AccessFlag : uint8_t {
  afDownload = 0x08,
  afSysop = 0x20,
  afOpen = 0x40,
};

class BbsUser {
 public:
  static constexpr size_t kRecordLength = 1024;

  static constexpr size_t kUserName = 0x000;
  static constexpr size_t kUserNameCapacity = 30;
  // The bytes before addressLength: the longest name a stored length byte
  // can describe without reaching into the next field.
  static constexpr size_t kUserNameStored = 61;
  static constexpr size_t kAddressLength = 0x03E;
  static constexpr size_t kCallDate1 = 0x0A7;
  static constexpr size_t kCallDate2 = 0x0AA;
  static constexpr size_t kResumeFlag = 0x0BC;
  static constexpr size_t kBbsTimeLimit = 0x0BF;
  static constexpr size_t kFileTimeLimit = 0x0C5;
  static constexpr size_t kLogins = 0x0C7;
  static constexpr size_t kFilesUploaded = 0x0CF;
  static constexpr size_t kFilesDownloaded = 0x0D7;
  static constexpr size_t kMessagesWritten = 0x0DF;
  static constexpr size_t kMessagesRead = 0x0E7;
  static constexpr size_t kMessagesDumped = 0x0EB;
  static constexpr size_t kMinutesUsed = 0x0EF;
  static constexpr size_t kBytesDownloaded = 0x0F7;
  static constexpr size_t kBytesUploaded = 0x0FF;
  static constexpr size_t kAnsiEnabled = 0x10C;
  static constexpr size_t kLanguageCode = 0x118;
  static constexpr size_t kAccessFlags = 0x15C;

  BbsUser() { bytes_.fill(0); }

  std::span<uint8_t, kRecordLength> bytes() { return bytes_; }
  std::span<const uint8_t, kRecordLength> bytes() const { return bytes_; }

  // The stored name. A length byte above 30 is kept, up to the 61 bytes
  // before addressLength, so a long name reads whole (it is never found by a
  // 30-character search).
  Text userName() const { return Text(storedUserName()); }
  // The same seen in place.
  std::string_view storedUserName() const {
    return CountedStringIn(bytes_, kUserName, kUserNameStored);
  }
  // Stores the name cut to 30 characters; bytes past it up to character 30
  // become zero, the rest of the field (31-61) is left as it was.
  void setUserName(std::string_view name);
  uint8_t addressLength() const { return bytes_[kAddressLength]; }
  void setAddressLength(uint8_t v) { bytes_[kAddressLength] = v; }
  std::array<uint8_t, 3> callDate1() const { return Date(kCallDate1); }
  std::array<uint8_t, 3> callDate2() const { return Date(kCallDate2); }
  void setCallDate1(std::array<uint8_t, 3> d);
  void setCallDate2(std::array<uint8_t, 3> d);
  uint16_t resumeFlag() const { return DecodeFixed16(bytes_, kResumeFlag); }
  void setResumeFlag(uint16_t v);
  int16_t bbsTimeLimit() const { return DecodeSigned16(bytes_, kBbsTimeLimit); }
  void setBbsTimeLimit(int16_t v);
  int16_t fileTimeLimit() const { return DecodeSigned16(bytes_, kFileTimeLimit); }
  void setFileTimeLimit(int16_t v);

  int32_t logins() const { return Counter(kLogins); }
  int32_t filesUploaded() const { return Counter(kFilesUploaded); }
  int32_t filesDownloaded() const { return Counter(kFilesDownloaded); }
  int32_t messagesWritten() const { return Counter(kMessagesWritten); }
  int32_t messagesRead() const { return Counter(kMessagesRead); }
  int32_t messagesDumped() const { return Counter(kMessagesDumped); }
  int32_t minutesUsed() const { return Counter(kMinutesUsed); }
  int32_t bytesDownloaded() const { return Counter(kBytesDownloaded); }
  int32_t bytesUploaded() const { return Counter(kBytesUploaded); }
  void setLogins(int32_t v) { SetCounter(kLogins, v); }
  void setFilesUploaded(int32_t v) { SetCounter(kFilesUploaded, v); }
  void setFilesDownloaded(int32_t v) { SetCounter(kFilesDownloaded, v); }
  void setMessagesWritten(int32_t v) { SetCounter(kMessagesWritten, v); }
  void setMessagesRead(int32_t v) { SetCounter(kMessagesRead, v); }
  void setMessagesDumped(int32_t v) { SetCounter(kMessagesDumped, v); }
  void setMinutesUsed(int32_t v) { SetCounter(kMinutesUsed, v); }
  void setBytesDownloaded(int32_t v) { SetCounter(kBytesDownloaded, v); }
  void setBytesUploaded(int32_t v) { SetCounter(kBytesUploaded, v); }

  uint8_t ansiEnabled() const { return bytes_[kAnsiEnabled]; }
  void setAnsiEnabled(uint8_t v) { bytes_[kAnsiEnabled] = v; }
  uint8_t languageCode() const { return bytes_[kLanguageCode]; }
  void setLanguageCode(uint8_t v) { bytes_[kLanguageCode] = v; }
  uint8_t accessFlags() const { return bytes_[kAccessFlags]; }
  void setAccessFlags(uint8_t v) { bytes_[kAccessFlags] = v; }
  bool HasFlag(AccessFlag f) const { return (accessFlags() & f) != 0; }
  void SetFlag(AccessFlag f, bool on);

  // Asks the processor for the cache lines that hold bytes `from` to
  // `through`, a few records before a pass over records read where they
  // lie (a mapped file) reads them: they are not in its cache, a pass reads
  // a few of a record's sixteen lines, and the processor's own fetching
  // ahead stops at every 4 KB page, every fourth record. Asked for
  // kPrefetchedAhead records before, the lines are there when wanted.
  static constexpr size_t kPrefetchedAhead = 4;
  void Prefetch(size_t from, size_t through) const {
    constexpr size_t kLine = 64;
    for (size_t at = from - from % kLine; at <= through; at += kLine) {
      __builtin_prefetch(bytes_.data() + at);
    }
  }

 private:
  // Inline: scoring a whole user base reads every counter of every user,
  // and the access check its dates and limits.
  int32_t Counter(size_t offset) const { return DecodeSigned32(bytes_, offset); }
  std::array<uint8_t, 3> Date(size_t offset) const {
    return {bytes_[offset], bytes_[offset + 1], bytes_[offset + 2]};
  }
  void SetCounter(size_t offset, int32_t v) { EncodeSigned32(bytes_, offset, v); }

  std::array<uint8_t, kRecordLength> bytes_;
};

static_assert(BbsUser::kAccessFlags < BbsUser::kRecordLength);
// A BbsUser is its 1024 bytes and nothing else, so records are read where
// they lie.
static_assert(sizeof(BbsUser) == BbsUser::kRecordLength && alignof(BbsUser) == 1 &&
              std::is_trivially_copyable_v<BbsUser>);

// The whole records in `records` (a view of USERS.DAT, a buffer read from
// it), in place.
inline std::span<const BbsUser> BbsUsersIn(std::span<const uint8_t> records) {
  return {reinterpret_cast<const BbsUser*>(records.data()),
          records.size() / BbsUser::kRecordLength};
}

}  // namespace kw
