// Test fixtures for UPSTAT: the bytes of a USERS.DAT and a FILDIR, built
// record by record. Every byte that no test names is filled with a pattern
// that differs from record to record, so that a byte the program should pass
// through but changes shows up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bbs_user.h"
#include "common/coding.h"
#include "common/fildir_record.h"

namespace kw::upstat::testing {

inline uint8_t PatternByte(size_t record, size_t offset) {
  return static_cast<uint8_t>(record * 31 + offset * 7 + 1);
}

// `count` user records with patterned bytes; bytesUploaded holds a stale
// value the run must replace.
inline std::string UsersFile(size_t count, int32_t staleUploaded = 0x01020304) {
  std::string file;
  for (size_t n = 0; n < count; ++n) {
    BbsUser user;
    for (size_t k = 0; k < BbsUser::kRecordLength; ++k) user.bytes()[k] = PatternByte(n, k);
    user.setBytesUploaded(staleUploaded);
    file.append(user.bytes().begin(), user.bytes().end());
  }
  return file;
}

// `users` with record `user`'s bytesUploaded set to `value`.
inline std::string WithUploaded(std::string users, size_t user, int32_t value) {
  std::array<uint8_t, 4> field{};
  EncodeSigned32(field, 0, value);
  users.replace(user * BbsUser::kRecordLength + BbsUser::kBytesUploaded, field.size(),
                reinterpret_cast<const char*>(field.data()), field.size());
  return users;
}

inline int32_t UploadedOf(const std::string& users, size_t user) {
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(users.data()), users.size());
  return DecodeSigned32(bytes, user * BbsUser::kRecordLength + BbsUser::kBytesUploaded);
}

struct Entry {
  int32_t fileSize;
  int16_t uploaderNumber;
  uint8_t entryMark = 1;
  uint16_t excludeWord = 0;
  int16_t includeWord = 0;
};

inline std::string FildirFile(const std::vector<Entry>& entries) {
  std::string file;
  for (size_t n = 0; n < entries.size(); ++n) {
    FildirRecord record;
    for (size_t k = 0; k < FildirRecord::kRecordLength; ++k) record.bytes()[k] = PatternByte(n, k);
    record.setFileSize(entries[n].fileSize);
    record.setUploaderNumber(entries[n].uploaderNumber);
    record.setEntryMark(entries[n].entryMark);
    record.setExcludeWord(entries[n].excludeWord);
    record.setIncludeWord(entries[n].includeWord);
    file.append(record.bytes().begin(), record.bytes().end());
  }
  return file;
}

}  // namespace kw::upstat::testing
