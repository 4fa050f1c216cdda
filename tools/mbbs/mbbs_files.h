// MBBS's own files as the sample-BBS maker, the record dumper, the bench's
// board maker and the tests lay them out in a directory and read them back:
// USERS.DAT (1024 bytes a user), USERS.IDX (the 16-bit name key of each
// user, little-endian, in the same order) and FILDIR (256 bytes a file).
// Files are written as plain bytes under their upper-case DOS names,
// replacing whatever was there. Every failure to write or read throws
// std::runtime_error naming the file and the reason; a tool says so and ends
// with an error, a test fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bbs_user.h"
#include "common/fildir_record.h"
#include "common/name_key.h"

namespace kw::mbbs {

inline constexpr const char* kUsersDatName = "USERS.DAT";
inline constexpr const char* kUsersIdxName = "USERS.IDX";
inline constexpr const char* kFildirName = "FILDIR";

// An ordinary caller as MakeBbsUser builds one: past the first day, resumè
// written, a valid address, ANSI on, Norwegian commands ("G ENDRE"), no access
// flags, and a little activity. Tests that depend on a value set it themselves
// or compare against these.
struct CallerDefaults {
  static constexpr uint8_t addressLength = 24;
  static constexpr std::array<uint8_t, 3> callDate1{96, 5, 2};
  static constexpr std::array<uint8_t, 3> callDate2{96, 6, 14};
  static constexpr uint16_t resumeFlag = 1;
  static constexpr int16_t bbsTimeLimit = 60;
  static constexpr int16_t fileTimeLimit = 30;
  static constexpr int32_t logins = 10;
  static constexpr int32_t minutesUsed = 120;
  static constexpr uint8_t ansiEnabled = 1;
  static constexpr uint8_t languageCode = 'N';
};

// A caller named `name` (CP865 bytes, cut to 30) with the defaults above and
// every other counter 0.
BbsUser MakeBbsUser(std::string_view name);

// One FILDIR entry by its meaning. The default is a live file that counts for
// its uploader.
struct FildirEntry {
  int16_t uploaderNumber = 0;
  int32_t fileSize = 0;
  uint8_t entryMark = 1;     // 0 = killed
  uint16_t excludeWord = 0;  // with includeWord below 0: private
  int16_t includeWord = 0;

  FildirRecord ToRecord() const;
};

FildirEntry CountedFile(int16_t uploaderNumber, int32_t fileSize);
// entryMark 0.
FildirEntry KilledFile(int16_t uploaderNumber, int32_t fileSize);
// excludeWord 1, includeWord -1.
FildirEntry PrivateFile(int16_t uploaderNumber, int32_t fileSize);

// USERS.DAT with the users' whole records in order, and USERS.IDX with
// ComputeNameKey of each userName.
void WriteUsersFile(const std::string& directory, const std::vector<BbsUser>& users);
// USERS.IDX alone, for a test that needs keys that do not match USERS.DAT.
void WriteUsersIndex(const std::string& directory, const std::vector<NameKey>& keys);
void WriteFildir(const std::string& directory, const std::vector<FildirEntry>& entries);
// FILDIR from whole records, for a test that sets bytes no field names.
void WriteFildirRecords(const std::string& directory, const std::vector<FildirRecord>& records);

// The same files as bytes, for a test that lays them out in a MemoryDos:
// USERS.DAT from whole records, USERS.IDX from keys (ComputeNameKey of each
// userName for UsersIndexBytes(users)), and the records of a USERS.DAT read
// back, `name` naming it when it is not a whole number of records.
std::string UsersFileBytes(const std::vector<BbsUser>& users);
std::string UsersIndexBytes(const std::vector<NameKey>& keys);
std::string UsersIndexBytes(const std::vector<BbsUser>& users);
std::vector<BbsUser> UsersFromBytes(std::string_view bytes, const std::string& name);

// The records of USERS.DAT, USERS.IDX and FILDIR in `directory`. A missing
// file, or one whose size is not a whole number of records, throws.
std::vector<BbsUser> ReadUsersFile(const std::string& directory);
std::vector<NameKey> ReadUsersIndex(const std::string& directory);
std::vector<FildirRecord> ReadFildir(const std::string& directory);

// The whole of a file as bytes; throws when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Replaces `path` with `bytes`; throws when it cannot be written.
void WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace kw::mbbs
