// The door's directory for a test fixture, current while the fixture lives,
// as start-up makes the door's own directory current: in a MemoryDos (C:\KW),
// or, for the tests in which another process holds a file, a temporary
// directory on the host whose files have real locks. The fixture's sim
// machine runs on files(); names given here are below the directory, and
// every failure to lay out or read back a file throws, since a fixture that
// cannot be laid out is a broken test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/bbs_user.h"
#include "common/name_key.h"
#include "platform/dos.h"
#include "platform/hosted/hosted_dos.h"
#include "platform/sim/memory_dos.h"
#include "testsupport/mbbs_fixture.h"
#include "testsupport/temp_dir.h"

namespace kw::testsupport {

enum FixtureBacking { fbMemory, fbRealFiles };

class FixtureDirectory {
 public:
  static constexpr std::string_view kMemoryDirectory = "/KW";

  explicit FixtureDirectory(FixtureBacking backing = fbMemory) : backing_(backing) {
    if (backing_ == fbMemory) {
      memory_.MakeDirectory(kMemoryDirectory);
      memory_.ChangeDirectory(kMemoryDirectory);
    } else {
      temp_.emplace();
      host_.emplace(nullptr);
      previousDirectory_ = std::filesystem::current_path();
      std::filesystem::current_path(temp_->path());
    }
  }
  ~FixtureDirectory() {
    if (backing_ == fbRealFiles) {
      std::error_code ignored;
      std::filesystem::current_path(previousDirectory_, ignored);
    }
  }
  FixtureDirectory(const FixtureDirectory&) = delete;
  FixtureDirectory& operator=(const FixtureDirectory&) = delete;

  // The files the fixture's machine runs on.
  platform::Dos& files() {
    if (backing_ == fbMemory) return memory_;
    return *host_;
  }

  // The directory as the door names it, without a separator at the end.
  std::string path() const {
    return backing_ == fbMemory ? std::string(kMemoryDirectory) : temp_->path().string();
  }
  std::string Path(const std::string& name) const { return path() + "/" + name; }

  bool Exists(const std::string& name) const {
    return backing_ == fbMemory ? memory_.Exists(Path(name)) : std::filesystem::exists(Path(name));
  }
  // Makes the directories on the way.
  void WriteFile(const std::string& name, std::string_view bytes) const {
    if (backing_ == fbMemory) {
      memory_.WriteFile(Path(name), bytes);
    } else {
      std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
      WriteFileBytes(Path(name), bytes);
    }
  }
  std::string ReadFile(const std::string& name) const {
    return backing_ == fbMemory ? memory_.ReadFile(Path(name)) : ReadFileBytes(Path(name));
  }
  void Remove(const std::string& name) const {
    if (backing_ == fbMemory) {
      memory_.Remove(Path(name));
    } else {
      std::filesystem::remove(Path(name));
    }
  }
  // With every directory on the way.
  void MakeDirectory(const std::string& name) const {
    if (backing_ == fbMemory) {
      memory_.MakeDirectory(Path(name));
    } else {
      std::filesystem::create_directories(Path(name));
    }
  }

  // MBBS's USERS.DAT and USERS.IDX in `directory` (a name below this one,
  // "" for this one), as WriteUsersFile lays them out; USERS.IDX alone; and
  // USERS.DAT read back.
  void WriteBbsUsers(const std::string& directory, const std::vector<BbsUser>& users) const {
    WriteFile(In(directory, kUsersDatName), UsersFileBytes(users));
    WriteFile(In(directory, kUsersIdxName), UsersIndexBytes(users));
  }
  void WriteBbsIndex(const std::string& directory, const std::vector<NameKey>& keys) const {
    WriteFile(In(directory, kUsersIdxName), UsersIndexBytes(keys));
  }
  std::vector<BbsUser> ReadBbsUsers(const std::string& directory) const {
    const std::string name = In(directory, kUsersDatName);
    return UsersFromBytes(ReadFile(name), Path(name));
  }

 private:
  static std::string In(const std::string& directory, const char* name) {
    return directory.empty() ? std::string(name) : directory + "/" + name;
  }

  FixtureBacking backing_;
  // The files are the machine's, not the fixture's state: laying them out is
  // const, as writing host files is.
  mutable platform::sim::MemoryDos memory_;
  std::optional<TempDir> temp_;
  std::optional<platform::hosted::HostedDos> host_;
  std::filesystem::path previousDirectory_;
};

}  // namespace kw::testsupport
