#include "door/store/door_users.h"

#include <array>
#include <optional>
#include <span>

#include "common/coding.h"
#include "common/name_key.h"
#include "common/text.h"
#include "door/core/door_exit.h"
#include "door/store/name_index.h"

namespace kw {

namespace {

DoorUser ReadRecordOrExit(RecordFile& file, int32_t number) {
  DoorUserBytes bytes{};
  if (!file.ReadRecord(number, bytes)) ErrorExit(DoorError::exDoorUsersRead);
  return DecodeDoorUser(bytes);
}

void WriteKeyOrExit(RecordFile& index, int32_t number, NameKey key) {
  std::array<uint8_t, kIndexKeyLength> bytes{};
  EncodeFixed16(bytes, 0, key);
  if (!index.WriteRecord(number, bytes)) ErrorExit(DoorError::exDoorUsersWrite);
}

// Writes the keys of KW.USR records from..to-1 into the index, both files
// held by the caller.
void RefillIndex(RecordFile& index, RecordFile& users, int32_t from, int32_t to) {
  for (int32_t number = from; number < to; ++number) {
    const DoorUser stored = ReadRecordOrExit(users, number);
    WriteKeyOrExit(index, number, ComputeNameKey(stored.userName));
  }
}

// The name as every search compares it: cut to 30 and folded.
Text SearchName(std::string_view name) { return FoldText(Cut(name, kDoorUserNameCapacity)); }

// Whether KW.USR record `number` holds `wanted`. A key beyond the end of
// KW.USR is no match: the index may be longer than the file.
RecordMatcher NameMatcher(const Text& wanted) {
  return [wanted](RecordFile& records, int32_t number, std::span<const uint8_t> record) {
    if (record.empty()) {
      const std::optional<int32_t> recordCount = records.RecordCount();
      if (!recordCount || number < *recordCount) ErrorExit(DoorError::exDoorUsersRead);
      return false;
    }
    return FoldsTo(record, door_user_layout::kUserName, kDoorUserNameCapacity, wanted);
  };
}

}  // namespace

int32_t FindDoorUser(DoorFiles& files, std::string_view name) {
  const Text wanted = SearchName(name);
  const NameIndexFiles which = {dfDoorIndex, dfDoorUsers, DoorError::exDoorIndex,
                                DoorError::exDoorUsersOpen};
  return FindInNameIndex(files, which, ComputeNameKey(wanted), NameMatcher(wanted));
}

void ReadDoorUser(DoorFiles& files, int32_t number, DoorUser& user) {
  RecordFile file = files.OpenWithRetry(dfDoorUsers, false);
  if (!file) ErrorExit(DoorError::exDoorUsersOpen);
  user = ReadRecordOrExit(file, number);
}

int32_t CreateDoorUser(DoorFiles& files, std::string_view name, DoorUser& user) {
  // Both files are held exclusively from the look to the append, the index
  // first as every search takes them: a node that found no record for the
  // same name a moment ago waits here, then finds this one.
  RecordFile index = files.OpenWithRetry(dfDoorIndex, true);
  if (!index) ErrorExit(DoorError::exDoorIndex);
  RecordFile users = files.OpenWithRetry(dfDoorUsers, true);
  if (!users) ErrorExit(DoorError::exDoorUsersOpen);
  const std::optional<int32_t> count = users.RecordCount();
  if (!count) ErrorExit(DoorError::exDoorUsersWrite);
  const std::optional<int32_t> keys = index.RecordCount();
  if (!keys) ErrorExit(DoorError::exDoorIndex);
  // Records without their keys would be invisible to the look below.
  if (*keys < *count) RefillIndex(index, users, *keys, *count);

  const Text wanted = SearchName(name);
  const NameKey key = ComputeNameKey(wanted);
  int32_t number = SearchNameIndex(index, users, key, NameMatcher(wanted), DoorError::exDoorIndex);
  if (number >= 0) {
    // Another node created it since the caller looked.
    user = ReadRecordOrExit(users, number);
  } else {
    user = NewDoorUser(name);
    number = *count;
    if (!users.WriteRecord(number, EncodeDoorUser(user))) ErrorExit(DoorError::exDoorUsersWrite);
    if (users.Close() != platform::deOk) ErrorExit(DoorError::exDoorUsersWrite);
    WriteKeyOrExit(index, number, key);
  }
  if (index.Close() != platform::deOk) ErrorExit(DoorError::exDoorUsersWrite);
  return number;
}

int32_t FindOrCreateDoorUser(DoorFiles& files, std::string_view name, DoorUser& user) {
  const int32_t found = FindDoorUser(files, name);
  if (found < 0) return CreateDoorUser(files, name, user);
  ReadDoorUser(files, found, user);
  return found;
}

void WriteDoorUser(DoorFiles& files, int32_t number, const DoorUser& user) {
  RecordFile file = files.OpenWithRetry(dfDoorUsers, true);
  if (!file) ErrorExit(DoorError::exDoorUsersOpen);
  if (!file.WriteRecord(number, EncodeDoorUser(user))) ErrorExit(DoorError::exDoorUsersWrite);
  if (file.Close() != platform::deOk) ErrorExit(DoorError::exDoorUsersWrite);
}

}  // namespace kw
