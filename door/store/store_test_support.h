// What the store, config and engine tests share: a sim machine whose files are
// real files in a temporary directory (the current directory while the
// fixture lives, as start-up makes the door's own directory current), the
// door's stores bound to it, and the door's files built and read back record
// by record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/coding.h"
#include "common/name_key.h"
#include "door/store/comment_record.h"
#include "door/store/door_file.h"
#include "door/store/door_user.h"
#include "door/terminal/door_exit.h"
#include "door/terminal/door_run.h"
#include "door/terminal/serial_driver.h"
#include "door/terminal/terminal.h"
#include "platform/hosted/hosted_dos.h"
#include "platform/sim/sim_dos.h"
#include "platform/sim/sim_machine.h"
#include "testsupport/mbbs_fixture.h"
#include "testsupport/temp_dir.h"

namespace kw::storetest {

// The exit code of `body`: the ErrorExit code it ended with, or 0 when it
// returned.
inline int ExitCodeOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const DoorExit& exit) {
    return exit.code;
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

// A fresh machine and temporary directory per case; the door's files are
// bound as a door run binds them, KW files by bare name.
class StoreFixture {
 public:
  StoreFixture() : previousDirectory_(std::filesystem::current_path()) {
    std::filesystem::current_path(temp.path());
  }
  ~StoreFixture() {
    std::error_code ignored;
    std::filesystem::current_path(previousDirectory_, ignored);
  }
  StoreFixture(const StoreFixture&) = delete;
  StoreFixture& operator=(const StoreFixture&) = delete;

  std::string Path(const std::string& name) const { return temp / name; }
  bool Exists(const std::string& name) const { return std::filesystem::exists(temp / name); }
  // Makes the directories on the way.
  void WriteFile(const std::string& name, std::string_view bytes) const {
    std::filesystem::create_directories(std::filesystem::path(temp / name).parent_path());
    testsupport::WriteFileBytes(temp / name, bytes);
  }
  std::string ReadFile(const std::string& name) const {
    return testsupport::ReadFileBytes(temp / name);
  }
  void Remove(const std::string& name) const { std::filesystem::remove(temp / name); }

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
  // records given; sparse on disk, so an index of 10000+ keys needs no
  // megabytes of user records.
  void WriteSparseRecords(const std::string& name, size_t recordLength, size_t recordCount,
                          const std::map<size_t, std::string>& records) const {
    WriteFile(name, "");
    std::filesystem::resize_file(temp / name, recordLength * recordCount);
    std::fstream file(temp / name, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [number, bytes] : records) {
      file.seekp(static_cast<std::streamoff>(number * recordLength));
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (!file) throw std::runtime_error(name + ": cannot be written");
  }

  testsupport::TempDir temp;
  platform::hosted::HostedDos hostFiles{nullptr};
  platform::sim::SimMachine machine{hostFiles};
  platform::sim::SimDos& dos = machine.dos;
  DoorRun run;
  SerialDriver serial{machine.pc};
  Terminal terminal{machine.console, machine.pc, machine.dos, serial, run};
  DoorFiles files{machine.dos, terminal, run};

 private:
  std::filesystem::path previousDirectory_;
};

}  // namespace kw::storetest
