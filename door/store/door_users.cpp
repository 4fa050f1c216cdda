#include "door/store/door_users.h"

#include <array>
#include <optional>

#include "common/coding.h"
#include "common/name_key.h"
#include "common/text.h"
#include "door/store/name_index.h"
#include "door/terminal/door_exit.h"

namespace kw {

namespace {

DoorUser ReadRecordOrExit(RecordFile& file, int32_t number) {
  DoorUserBytes bytes{};
  if (!file.ReadRecord(number, bytes)) ErrorExit(kDoorUsersReadError);
  return DecodeDoorUser(bytes);
}

void WriteKeyOrExit(RecordFile& index, int32_t number, NameKey key) {
  std::array<uint8_t, kIndexKeyLength> bytes{};
  EncodeFixed16(bytes, 0, key);
  if (!index.WriteRecord(number, bytes)) ErrorExit(kDoorUsersWriteError);
}

// Writes the keys of KW.USR records from..to-1 into the index. The index is
// held exclusively meanwhile, and KW.USR is opened after it, in the order
// FindDoorUser takes them, so two nodes never wait on each other's file.
void RefillIndex(DoorFiles& files, RecordFile& index, int32_t from, int32_t to) {
  RecordFile users = files.OpenWithRetry(dfDoorUsers, false);
  if (!users) ErrorExit(kDoorUsersOpenError);
  for (int32_t number = from; number < to; ++number) {
    const DoorUser stored = ReadRecordOrExit(users, number);
    WriteKeyOrExit(index, number, ComputeNameKey(stored.userName));
  }
}

}  // namespace

int32_t FindDoorUser(DoorFiles& files, std::string_view name) {
  const Text wanted = FoldText(Cut(name, kDoorUserNameCapacity));
  const NameIndexFiles which = {dfDoorIndex, dfDoorUsers, kDoorIndexError, kDoorUsersOpenError};
  std::optional<int32_t> recordCount;
  return FindInNameIndex(files, which, ComputeNameKey(wanted),
                         [&](RecordFile& records, int32_t number) {
                           if (!recordCount) recordCount = records.RecordCount();
                           if (!recordCount) ErrorExit(kDoorUsersReadError);
                           if (number >= *recordCount) return false;
                           return FoldText(ReadRecordOrExit(records, number).userName) == wanted;
                         });
}

void ReadDoorUser(DoorFiles& files, int32_t number, DoorUser& user) {
  files.run().doorUserRecNo = number;
  RecordFile file = files.OpenWithRetry(dfDoorUsers, false);
  if (!file) ErrorExit(kDoorUsersOpenError);
  user = ReadRecordOrExit(file, number);
}

int32_t CreateDoorUser(DoorFiles& files, std::string_view name, DoorUser& user) {
  user = NewDoorUser(name);
  int32_t number = 0;
  {
    RecordFile users = files.OpenWithRetry(dfDoorUsers, true);
    if (!users) ErrorExit(kDoorUsersOpenError);
    const std::optional<int32_t> count = users.RecordCount();
    if (!count) ErrorExit(kDoorUsersWriteError);
    number = *count;
    files.run().doorUserRecNo = number;
    if (!users.WriteRecord(number, EncodeDoorUser(user))) ErrorExit(kDoorUsersWriteError);
    if (users.Close() != platform::deOk) ErrorExit(kDoorUsersWriteError);
  }

  RecordFile index = files.OpenWithRetry(dfDoorIndex, true);
  if (!index) ErrorExit(kDoorIndexError);
  const std::optional<int32_t> keys = index.RecordCount();
  if (!keys) ErrorExit(kDoorIndexError);
  if (*keys < number) RefillIndex(files, index, *keys, number);
  WriteKeyOrExit(index, number, ComputeNameKey(user.userName));
  if (index.Close() != platform::deOk) ErrorExit(kDoorUsersWriteError);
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
  if (!file) ErrorExit(kDoorUsersOpenError);
  if (!file.WriteRecord(number, EncodeDoorUser(user))) ErrorExit(kDoorUsersWriteError);
  if (file.Close() != platform::deOk) ErrorExit(kDoorUsersWriteError);
}

}  // namespace kw
