// What the store, config and engine tests share: a sim machine on a memory
// DOS (or, where another process must hold a file, on real files in a
// temporary directory), the door's stores bound to it, and the door's files
// built and read back record by record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/bbs_user.h"
#include "common/coding.h"
#include "common/name_key.h"
#include "door/core/door_exit.h"
#include "door/core/retry_pause.h"
#include "door/store/comment_record.h"
#include "door/store/door_file.h"
#include "door/store/door_user.h"
#include "platform/dos.h"
#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_machine.h"
#include "testsupport/fixture_directory.h"

namespace kw::storetest {

// The exit code of `body`: the ErrorExit code it ended with, or 0 when it
// returned.
inline int ExitCodeOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const DoorExit& exit) {
    return ExitCode(exit.error);
  }
  return 0;
}

inline std::string Bytes(std::span<const uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Closes every file but reports a late write fault (29) doing it, as a
// system that could not finish a write would.
class LateWriteFaultDos final : public platform::DosWrapper {
 public:
  using DosWrapper::DosWrapper;
  platform::DosError Close(platform::FileHandle file) override {
    target().Close(file);
    return platform::deWriteFault;
  }
};

// The retry pause of the store's tests: sleeps on the sim machine until
// `hundredths` have passed on its clock, as a run's terminal does (without
// the terminal, which stands beside the store).
class SimRetryPause final : public RetryPause {
 public:
  explicit SimRetryPause(platform::sim::SimMachine& machine) : machine_(machine) {}
  void Delay(int hundredths) override {
    const int64_t end = int64_t{machine_.HundredthsSinceMidnight()} + hundredths;
    for (int64_t now = machine_.HundredthsSinceMidnight(); now < end;
         now = machine_.HundredthsSinceMidnight()) {
      machine_.pc.SleepTimeSlice(static_cast<int32_t>(end - now));
    }
  }

 private:
  platform::sim::SimMachine& machine_;
};

// A fresh machine and directory per case (see FixtureDirectory); the door's
// files are bound as a door run binds them, KW files by bare name.
class StoreFixture {
 public:
  explicit StoreFixture(testsupport::FixtureBacking backing = testsupport::fbMemory)
      : directory_(backing) {}
  StoreFixture(const StoreFixture&) = delete;
  StoreFixture& operator=(const StoreFixture&) = delete;

  // The path the door would use for `name`, below the fixture's directory.
  std::string Path(const std::string& name) const { return directory_.Path(name); }
  bool Exists(const std::string& name) const { return directory_.Exists(name); }
  // Makes the directories on the way.
  void WriteFile(const std::string& name, std::string_view bytes) const {
    directory_.WriteFile(name, bytes);
  }
  std::string ReadFile(const std::string& name) const { return directory_.ReadFile(name); }
  void Remove(const std::string& name) const { directory_.Remove(name); }
  void MakeDirectory(const std::string& name) const { directory_.MakeDirectory(name); }
  // USERS.DAT and USERS.IDX in `directory`, a name below the fixture's.
  void WriteBbsUsers(const std::string& directory, const std::vector<BbsUser>& users) const {
    directory_.WriteBbsUsers(directory, users);
  }
  void WriteBbsIndex(const std::string& directory, const std::vector<NameKey>& keys) const {
    directory_.WriteBbsIndex(directory, keys);
  }
  std::vector<BbsUser> ReadBbsUsers(const std::string& directory) const {
    return directory_.ReadBbsUsers(directory);
  }

  // Hundredths of sim time since midnight: where retries show their pauses.
  int64_t SimHundredths() const { return machine.HundredthsSinceMidnight(); }

  // KW.USR from whole records, and KW.IDX with the key of each stored name.
  void WriteDoorUsers(const std::vector<DoorUser>& users) const {
    WriteDoorUserFile(users);
    std::vector<NameKey> keys;
    for (const DoorUser& user : users) keys.push_back(ComputeNameKey(user.userName));
    WriteIndex("KW.IDX", keys);
  }
  void WriteDoorUserFile(const std::vector<DoorUser>& users) const {
    std::string file;
    for (const DoorUser& user : users) file += Bytes(EncodeDoorUser(user));
    WriteFile("KW.USR", file);
  }
  std::vector<DoorUser> ReadDoorUsers() const {
    const std::string file = ReadFile("KW.USR");
    std::vector<DoorUser> users;
    for (size_t at = 0; at + kDoorUserRecordLength <= file.size(); at += kDoorUserRecordLength) {
      DoorUserBytes bytes{};
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), bytes.begin());
      users.push_back(DecodeDoorUser(bytes));
    }
    return users;
  }

  void WriteIndex(const std::string& name, const std::vector<NameKey>& keys) const {
    std::string file;
    for (NameKey key : keys) {
      file.push_back(static_cast<char>(key & 0xFF));
      file.push_back(static_cast<char>(key >> 8));
    }
    WriteFile(name, file);
  }
  std::vector<NameKey> ReadIndex(const std::string& name) const {
    const std::string file = ReadFile(name);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(file.data()),
                                         file.size());
    std::vector<NameKey> keys;
    for (size_t at = 0; at + 2 <= bytes.size(); at += 2) keys.push_back(DecodeFixed16(bytes, at));
    return keys;
  }

  void WriteComments(const std::vector<CommentRecord>& comments) const {
    std::string file;
    for (const CommentRecord& comment : comments) file += Bytes(EncodeCommentRecord(comment));
    WriteFile("KW.CMT", file);
  }
  std::vector<CommentRecord> ReadComments() const {
    const std::string file = ReadFile("KW.CMT");
    std::vector<CommentRecord> comments;
    for (size_t at = 0; at + kCommentRecordLength <= file.size(); at += kCommentRecordLength) {
      CommentBytes bytes{};
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), bytes.begin());
      comments.push_back(DecodeCommentRecord(bytes));
    }
    return comments;
  }

  // A file of `recordCount` records of `recordLength` bytes, zero but for the
  // records given.
  void WriteSparseRecords(const std::string& name, size_t recordLength, size_t recordCount,
                          const std::map<size_t, std::string>& records) const {
    std::string file(recordLength * recordCount, '\0');
    for (const auto& [number, bytes] : records) {
      file.replace(number * recordLength, bytes.size(), bytes);
    }
    WriteFile(name, file);
  }

 private:
  testsupport::FixtureDirectory directory_;

 public:
  platform::sim::SimMachine machine{directory_.files()};
  platform::sim::SimDos& dos = machine.dos;
  SimRetryPause pause{machine};
  DoorFiles files{machine.dos, pause};
};

}  // namespace kw::storetest
