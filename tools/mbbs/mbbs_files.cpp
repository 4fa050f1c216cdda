/*
 * Turns user records, name keys and FILDIR entries into byte strings and back, and moves those
 * strings to and from disk. A writer builds the complete content in memory and hands it to
 * WriteFileBytes; a reader loads everything with ReadFileBytes, checks that the size is a whole
 * number of records, and then decodes. Vector order is file order, so WriteUsersFile gives the
 * user at position n the key at position n. The functions ending in Bytes do the layout without
 * touching a file.
 */
#include "tools/mbbs/mbbs_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>

#include "common/coding.h"

namespace kw::mbbs {

namespace {

// Bytes per key in USERS.IDX. Writing and reading both step by it, so key k sits at offset 2 * k.
constexpr size_t kKeyLength = 2;

std::string InDirectory(const std::string& directory, const char* name) {
  return (std::filesystem::path(directory) / name).string();
}

void AppendRecord(std::string& file, std::span<const uint8_t> record) {
  file.append(record.begin(), record.end());
}

// The span only borrows the memory, so the string behind the view must outlive it.
std::span<const uint8_t> AsBytes(std::string_view bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Throws unless the bytes of the file `name` are whole records of `length`:
// no MBBS file has a ragged end, and a reader that ignored one would hide a
// fault.
void CheckWholeRecords(std::string_view bytes, const std::string& name, size_t length) {
  // An empty file passes, since 0 % length is 0; 1025 bytes against a length of 1024 leave 1 and
  // throw. The length must not be zero.
  if (bytes.size() % length != 0) {
    throw std::runtime_error(name + ": " + std::to_string(bytes.size()) +
                             " bytes is not a whole number of " + std::to_string(length) +
                             "-byte records");
  }
}

}  // namespace

// Fields not set here keep what a default-constructed BbsUser holds.
BbsUser MakeBbsUser(std::string_view name) {
  using D = CallerDefaults;
  BbsUser user;
  user.setUserName(name);
  user.setAddressLength(D::addressLength);
  user.setCallDate1(D::callDate1);
  user.setCallDate2(D::callDate2);
  user.setResumeFlag(D::resumeFlag);
  user.setBbsTimeLimit(D::bbsTimeLimit);
  user.setFileTimeLimit(D::fileTimeLimit);
  user.setLogins(D::logins);
  user.setMinutesUsed(D::minutesUsed);
  user.setAnsiEnabled(D::ansiEnabled);
  user.setLanguageCode(D::languageCode);
  return user;
}

// Only these five fields are filled in; the rest of the record stays as default-constructed. To
// set other bytes, change the record and use WriteFildirRecords.
FildirRecord FildirEntry::ToRecord() const {
  FildirRecord record;
  record.setEntryMark(entryMark);
  record.setFileSize(fileSize);
  record.setUploaderNumber(uploaderNumber);
  record.setExcludeWord(excludeWord);
  record.setIncludeWord(includeWord);
  return record;
}

// The live mark and the two zero words come from the member defaults of FildirEntry, so changing
// those defaults changes this and the two builders below.
FildirEntry CountedFile(int16_t uploaderNumber, int32_t fileSize) {
  FildirEntry entry;
  entry.uploaderNumber = uploaderNumber;
  entry.fileSize = fileSize;
  return entry;
}

FildirEntry KilledFile(int16_t uploaderNumber, int32_t fileSize) {
  FildirEntry entry = CountedFile(uploaderNumber, fileSize);
  entry.entryMark = 0;
  return entry;
}

FildirEntry PrivateFile(int16_t uploaderNumber, int32_t fileSize) {
  FildirEntry entry = CountedFile(uploaderNumber, fileSize);
  // The two words work as a pair, and entryMark stays 1: the file is private, not killed.
  entry.excludeWord = 1;
  entry.includeWord = -1;
  return entry;
}

std::string UsersFileBytes(const std::vector<BbsUser>& users) {
  std::string file;
  file.reserve(users.size() * BbsUser::kRecordLength);
  for (const BbsUser& user : users) AppendRecord(file, user.bytes());
  return file;
}

std::string UsersIndexBytes(const std::vector<NameKey>& keys) {
  // The string gets its full size first because EncodeFixed16 writes in place at an offset.
  // Resizing it after the span is made could leave the span dangling.
  std::string file(keys.size() * kKeyLength, '\0');
  std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(file.data()), file.size());
  for (size_t k = 0; k < keys.size(); ++k) EncodeFixed16(bytes, k * kKeyLength, keys[k]);
  return file;
}

std::string UsersIndexBytes(const std::vector<BbsUser>& users) {
  std::vector<NameKey> keys;
  keys.reserve(users.size());
  // The key is computed from the name as the record holds it, so a name that was cut when set gets
  // the key of its cut form.
  for (const BbsUser& user : users) keys.push_back(ComputeNameKey(user.userName()));
  return UsersIndexBytes(keys);
}

std::vector<BbsUser> UsersFromBytes(std::string_view bytes, const std::string& name) {
  CheckWholeRecords(bytes, name, BbsUser::kRecordLength);
  const std::span<const uint8_t> all = AsBytes(bytes);
  // The size check above makes this division exact and keeps each subspan below in bounds.
  std::vector<BbsUser> users(bytes.size() / BbsUser::kRecordLength);
  for (size_t n = 0; n < users.size(); ++n) {
    const auto record = all.subspan(n * BbsUser::kRecordLength, BbsUser::kRecordLength);
    // The whole record is copied over the default one, so bytes that no field names survive a read
    // and a later write.
    std::copy(record.begin(), record.end(), users[n].bytes().begin());
  }
  return users;
}

void WriteUsersFile(const std::string& directory, const std::vector<BbsUser>& users) {
  WriteFileBytes(InDirectory(directory, kUsersDatName), UsersFileBytes(users));
  // The index is written second. If this write throws, the new USERS.DAT is already in place.
  WriteFileBytes(InDirectory(directory, kUsersIdxName), UsersIndexBytes(users));
}

void WriteUsersIndex(const std::string& directory, const std::vector<NameKey>& keys) {
  WriteFileBytes(InDirectory(directory, kUsersIdxName), UsersIndexBytes(keys));
}

void WriteFildir(const std::string& directory, const std::vector<FildirEntry>& entries) {
  std::vector<FildirRecord> records;
  records.reserve(entries.size());
  for (const FildirEntry& entry : entries) records.push_back(entry.ToRecord());
  // Goes through WriteFildirRecords so that the file is laid out in one place.
  WriteFildirRecords(directory, records);
}

void WriteFildirRecords(const std::string& directory, const std::vector<FildirRecord>& records) {
  std::string file;
  file.reserve(records.size() * FildirRecord::kRecordLength);
  for (const FildirRecord& record : records) AppendRecord(file, record.bytes());
  WriteFileBytes(InDirectory(directory, kFildirName), file);
}

std::vector<BbsUser> ReadUsersFile(const std::string& directory) {
  const std::string path = InDirectory(directory, kUsersDatName);
  // The path doubles as the name in the error message, so a ragged file is reported with its
  // directory.
  return UsersFromBytes(ReadFileBytes(path), path);
}

std::vector<NameKey> ReadUsersIndex(const std::string& directory) {
  const std::string path = InDirectory(directory, kUsersIdxName);
  const std::string bytes = ReadFileBytes(path);
  CheckWholeRecords(bytes, path, kKeyLength);
  std::vector<NameKey> keys(bytes.size() / kKeyLength);
  for (size_t k = 0; k < keys.size(); ++k) keys[k] = DecodeFixed16(AsBytes(bytes), k * kKeyLength);
  return keys;
}

std::vector<FildirRecord> ReadFildir(const std::string& directory) {
  const std::string path = InDirectory(directory, kFildirName);
  const std::string bytes = ReadFileBytes(path);
  CheckWholeRecords(bytes, path, FildirRecord::kRecordLength);
  const std::span<const uint8_t> all = AsBytes(bytes);
  std::vector<FildirRecord> records;
  records.reserve(bytes.size() / FildirRecord::kRecordLength);
  for (size_t offset = 0; offset < bytes.size(); offset += FildirRecord::kRecordLength) {
    // first<N>() yields a span whose length is fixed at compile time. It needs N bytes left at
    // each offset, which the whole-records check ensures.
    records.emplace_back(all.subspan(offset).first<FildirRecord::kRecordLength>());
  }
  return records;
}

std::string ReadFileBytes(const std::string& path) {
  // Binary mode keeps the bytes as they are; text mode on some platforms would translate line ends
  // and change the size.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error(path + ": read failed");
  return bytes;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  // Truncating drops the old content, so one user written over two leaves 1024 bytes and not 2048.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(path + ": cannot create: " + std::strerror(errno));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered and sets the fail state if that does not work. Testing
  // the stream before this could miss a full disk.
  out.close();
  if (!out) throw std::runtime_error(path + ": write failed");
}

}  // namespace kw::mbbs
