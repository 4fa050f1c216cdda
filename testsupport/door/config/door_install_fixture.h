// For end-to-end tests of the built door: a BBS in a temporary directory with
// the door installed in its own directory, as a SysOp would set it up:
//
//   <temp>/DOOR/   kestrowa (a copy of the built program) and its KW files
//   <temp>/MAIN/   MBBS's USERS.DAT and USERS.IDX
//
// The drive C: is mapped to <temp>, so the configuration names the MBBS
// directory in DOS form, C:\MAIN\. Test use only.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "door/config/door_config.h"
#include "door/store/door_user.h"
#include "testsupport/mbbs_fixture.h"
#include "testsupport/program_run.h"
#include "testsupport/run_to_end.h"
#include "testsupport/temp_dir.h"

namespace kw::testsupport {

class DoorInstall {
 public:
  DoorInstall() = default;
  // The BBS is made in `parent` instead of the temporary directory.
  explicit DoorInstall(const std::filesystem::path& parent) : dir_(parent) {}

  // False when the door has not been built (the test should skip, or under CI fail).
  bool Install() {
    const std::string built = BuiltProgram("kestrowa");
    if (built.empty()) return false;
    std::filesystem::create_directories(doorDirectory());
    std::filesystem::create_directories(mainDirectory());
    std::filesystem::copy_file(built, program(), std::filesystem::copy_options::overwrite_existing);
    return true;
  }

  // The door directory holds only a symbolic link to the built program, as
  // a SysOp sets up a node with the installed package.
  bool InstallAsLink() {
    const std::string built = BuiltProgram("kestrowa");
    if (built.empty()) return false;
    std::filesystem::create_directories(doorDirectory());
    std::filesystem::create_directories(mainDirectory());
    std::filesystem::remove(program());
    std::filesystem::create_symlink(built, program());
    return true;
  }

  std::string doorDirectory() const { return dir_ / "DOOR"; }
  std::string mainDirectory() const { return dir_ / "MAIN"; }
  std::string program() const { return dir_ / "DOOR/kestrowa"; }
  std::string DoorFile(const std::string& name) const { return dir_ / ("DOOR/" + name); }
  const TempDir& dir() const { return dir_; }

  // A configuration with the MBBS directory C:\MAIN\ and every rules value a
  // test is likely to want switched off; tests change what they need.
  static DoorConfig BaseConfig() {
    DoorConfig config;
    SetConfigDefaults(config);
    config.mbbsDirectory = "C:\\MAIN\\";
    config.bbsName = "Test BBS";
    config.autoAccess = true;
    config.firstDayDownloads = true;
    config.downloadAccessPoints = RuleNotUsed;
    config.openAccessPoints = RuleNotUsed;
    config.bbsTimeMinutes.Fill(RuleNotUsed);
    config.bbsTimePoints.Fill(RuleNotUsed);
    config.fileTimeMinutes.Fill(RuleNotUsed);
    config.fileTimePoints.Fill(RuleNotUsed);
    return config;
  }

  void WriteConfig(const DoorConfig& config) const {
    const ConfigBytes bytes = EncodeConfig(config);
    WriteFileBytes(DoorFile("KW.CFG"),
                   std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  void CreateEmptyDoorFiles() const {
    for (const char* name : {"KW.USR", "KW.IDX", "KW.CMT"}) WriteFileBytes(DoorFile(name), "");
  }
  void WriteUsers(const std::vector<BbsUser>& users) const {
    WriteUsersFile(mainDirectory(), users);
  }
  std::vector<BbsUser> Users() const { return ReadUsersFile(mainDirectory()); }
  std::string Bytes(const std::string& doorFileName) const {
    return ReadFileBytes(DoorFile(doorFileName));
  }

  // A run of the installed door from the test's own directory.
  ProgramRun Run(std::vector<std::string> arguments) const {
    ProgramRun run;
    run.program = program();
    run.arguments = std::move(arguments);
    run.environment = {{"KESTROWA_DRIVE_C", dir_.path().string()}};
    return run;
  }

 private:
  TempDir dir_;
};

}  // namespace kw::testsupport
