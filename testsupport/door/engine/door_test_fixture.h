// A whole door run's context on the sim machine, for the tests of the engine,
// the screens and the administrator's functions (test use only).
//
// DoorTestFixture owns a directory (in a memory DOS, or on real files for the
// tests in which another process holds one: FixtureDirectory), a sim machine
// and a DoorContext wired to them. The directory is the door's own directory
// (the current directory while the fixture lives, as start-up makes it) and
// the MBBS directory too, so KW.USR, KW.IDX, KW.CMT, KW.CFG, USERS.DAT and
// USERS.IDX all lie side by side in it. The configuration holds its defaults
// with mbbsDirectory pointing there. The run starts local (nothing reaches the
// caller's line) in ANSI; GoRemote makes it a remote run on COM1, so every
// byte the caller receives can be checked.
//
// A typical case:
//
//   DoorTestFixture f;
//   f.WriteEmptyDoorFiles();
//   f.WriteBbsUsers({MakeBbsUser("SYSOP"), MakeBbsUser("KARI")});
//   f.LoadCaller(1);      // as start-up: USERS.DAT record 1, its KW.USR record
//   f.GoRemote();
//   SomeDoorOperation(f.context);
//   EXPECT_EQ(f.Sent(), AnsiColour(10) + Line("..."));
//   EXPECT_EQ(f.ReadBbsUsers()[1].bytes() ...);
//
// The fixture is not a ::testing::Test, so it serves as a member of a TEST_F
// fixture or a TEST_P one alike. One per case: every case gets fresh files,
// a fresh machine and a fresh context.
//
// Beside it: the bytes a remote ANSI caller receives for the door's common
// output (colours, lines, the screen header, hot-key prompts, input fields,
// the time-out), and small helpers the door's tests share.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/bbs_user.h"
#include "common/name_key.h"
#include "door/config/door_config.h"
#include "door/core/door_exit.h"
#include "door/engine/door_context.h"
#include "door/store/bbs_users.h"
#include "door/store/comment_record.h"
#include "door/store/door_user.h"
#include "door/store/door_users.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/sim/sim_machine.h"
#include "testsupport/fixture_directory.h"
#include "testsupport/mbbs_fixture.h"

namespace kw::doortest {

inline constexpr char kEsc = '\x1B';

// What a remote ANSI caller receives for SetColour(colour), 1 to 15.
inline std::string AnsiColour(uint8_t colour) {
  static constexpr std::string_view kCodes[] = {
      "",     "0;34", "0;32", "0;36", "0;31", "0;35", "0;33", "0;37",
      "1;30", "1;34", "1;32", "1;36", "1;31", "1;35", "1;33", "1;37",
  };
  return std::string{kEsc} + "[" + std::string(kCodes[colour & 0x0F]) + "m";
}

// `text` with the door's line end, CR LF.
inline std::string Line(std::string_view text) { return std::string(text) + "\r\n"; }

// What a remote ANSI caller receives for WriteColouredLine.
inline std::string ColouredLine(uint8_t colour1, uint8_t colour2, uint8_t colour3,
                                std::string_view part1, std::string_view part2,
                                std::string_view part3) {
  return AnsiColour(colour1) + std::string(part1) + AnsiColour(colour2) + std::string(part2) +
         AnsiColour(colour3) + Line(part3);
}

inline std::string Bytes(std::span<const uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// What a remote ANSI caller receives for ClearScreen and ShowHeader.
inline std::string ClearAndHeader() {
  return "\x1B[2J\x1B[H" + AnsiColour(14) + Line("Kestrowan v1.11") + AnsiColour(13) +
         Line(std::string(38, '\xC4')) + Line("");
}

// A 60-second hot-key prompt as the caller first sees it, up to the
// countdown: `text` in colour 3 with its [bracketed] keys in `keyColour`.
inline std::string HotKeyPrompt(std::string_view text, uint8_t keyColour) {
  std::string shown = AnsiColour(3);
  for (char c : text) {
    if (c == ']') shown += AnsiColour(3);
    shown += c;
    if (c == '[') shown += AnsiColour(keyColour);
  }
  return shown + " (60): ";
}

// A 60-second hot-key prompt on a line of its own, answered in its first
// pass, then the echo of the key (empty when none came).
inline std::string AnsweredPrompt(std::string_view text, std::string_view echo,
                                  uint8_t keyColour = 11) {
  return "\r\n" + HotKeyPrompt(text, keyColour) + AnsiColour(3) +
         "\b\b\b\b\b60): " + std::string(echo);
}

// What TimeoutExit sends.
inline std::string TimeoutLines() {
  return AnsiColour(7) + Line("") + Line("") + Line("Timeout...") + Line("");
}

// An input field as it is shown: the prompt in colour 3, then `initial` in
// colour 14, dots for the room left of `length` and as many backspaces.
inline std::string InputField(std::string_view prompt, std::string_view initial, size_t length) {
  const size_t room = length - initial.size();
  return AnsiColour(3) + std::string(prompt) + AnsiColour(14) + std::string(initial) +
         std::string(room, '.') + std::string(room, '\b');
}

// How often `part` occurs in `text`, overlapping occurrences included.
inline size_t Count(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The four steps of a time table, step 1 first.
inline void SetTable(OneBasedTable<int16_t, kTimeSteps>& table, int16_t first, int16_t second,
                     int16_t third, int16_t fourth) {
  table[1] = first;
  table[2] = second;
  table[3] = third;
  table[4] = fourth;
}

// Names parameterised cases by their `name` field.
struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
    return param.param.name;
  }
};

class DoorTestFixture {
 public:
  explicit DoorTestFixture(testsupport::FixtureBacking backing = testsupport::fbMemory)
      : directory_(backing) {
    SetConfigDefaults(config);
    config.mbbsDirectory = Directory();
    context.files.BindMbbsDirectory(config.mbbsDirectory);
  }
  ~DoorTestFixture() { context.serial.ClosePort(); }
  DoorTestFixture(const DoorTestFixture&) = delete;
  DoorTestFixture& operator=(const DoorTestFixture&) = delete;

  // The directory with a trailing "/", as the MBBS directory is written (it
  // carries its own separator).
  std::string Directory() const { return directory_.path() + "/"; }
  // The path the door would use for `name` in it.
  std::string Path(const std::string& name) const { return directory_.Path(name); }

  // ---- Laying out the files ---------------------------------------------

  // USERS.DAT with the users' whole records in order (record n = user n) and
  // USERS.IDX with the key of each userName.
  void WriteBbsUsers(const std::vector<BbsUser>& users) const {
    directory_.WriteBbsUsers("", users);
  }
  // USERS.IDX alone, for keys that do not match USERS.DAT.
  void WriteBbsIndex(const std::vector<NameKey>& keys) const { directory_.WriteBbsIndex("", keys); }
  // KW.USR, KW.IDX and KW.CMT, each empty: a door that has met nobody yet.
  void WriteEmptyDoorFiles() const {
    WriteFile("KW.USR", "");
    WriteFile("KW.IDX", "");
    WriteFile("KW.CMT", "");
  }
  // KW.USR from whole records and KW.IDX with the key of each stored name.
  void WriteDoorUsers(const std::vector<DoorUser>& users) const {
    std::string records;
    std::string keys;
    for (const DoorUser& user : users) {
      records += Bytes(EncodeDoorUser(user));
      const NameKey key = ComputeNameKey(user.userName);
      keys.push_back(static_cast<char>(key & 0xFF));
      keys.push_back(static_cast<char>(key >> 8));
    }
    WriteFile("KW.USR", records);
    WriteFile("KW.IDX", keys);
  }
  void WriteComments(const std::vector<CommentRecord>& comments) const {
    std::string records;
    for (const CommentRecord& comment : comments) records += Bytes(EncodeCommentRecord(comment));
    WriteFile("KW.CMT", records);
  }

  void WriteFile(const std::string& name, std::string_view bytes) const {
    directory_.WriteFile(name, bytes);
  }
  std::string ReadFile(const std::string& name) const { return directory_.ReadFile(name); }
  bool Exists(const std::string& name) const { return directory_.Exists(name); }
  void Remove(const std::string& name) const { directory_.Remove(name); }

  // ---- The run ----------------------------------------------------------------

  // The caller as start-up loads one: run.userNumber, the BbsUser record
  // read from USERS.DAT into context.caller.bbs, run.callerName, and the DoorUser
  // found in KW.USR by name (or appended, as at a first visit) into
  // context.caller.door with its number. Ends like start-up on a file
  // error (DoorExit).
  void LoadCaller(int32_t userNumber) {
    run.userNumber = userNumber;
    ReadBbsUser(context.files, userNumber, context.caller.bbs);
    run.callerName = context.caller.bbs.userName();
    context.caller.doorNumber =
        FindOrCreateDoorUser(context.files, run.callerName, context.caller.door);
  }

  // A remote run on COM1 at the speed the BBS left in the UART; what the
  // port set-up sent (nothing, normally) is forgotten.
  void GoRemote(bool ansi = true) {
    run.localMode = false;
    run.ansiMode = ansi;
    if (!context.serial.portOpen()) context.serial.OpenPort(1, context.serial.ReadPortSpeed(1));
    machine.line.ClearSent();
  }
  // A local run: the local screen only.
  void GoLocal(bool ansi = true) {
    context.serial.ClosePort();
    run.localMode = true;
    run.ansiMode = ansi;
  }

  // Today's date for TodayYymmdd, at noon.
  void SetDate(int year, int month, int day) {
    machine.clock.Set(platform::DateTime{year, month, day, 12, 0, 0, 0});
  }

  // ---- Reading back ---------------------------------------------------------

  std::vector<BbsUser> ReadBbsUsers() const { return directory_.ReadBbsUsers(""); }
  std::vector<DoorUser> ReadDoorUsers() const {
    const std::string file = ReadFile("KW.USR");
    std::vector<DoorUser> users;
    for (size_t at = 0; at + kDoorUserRecordLength <= file.size(); at += kDoorUserRecordLength) {
      DoorUserBytes record{};
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), record.size(), record.begin());
      users.push_back(DecodeDoorUser(record));
    }
    return users;
  }
  std::vector<CommentRecord> ReadComments() const {
    const std::string file = ReadFile("KW.CMT");
    std::vector<CommentRecord> comments;
    for (size_t at = 0; at + kCommentRecordLength <= file.size(); at += kCommentRecordLength) {
      CommentBytes record{};
      std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), record.size(), record.begin());
      comments.push_back(DecodeCommentRecord(record));
    }
    return comments;
  }

  // Every byte sent to the caller's line, escape sequences included.
  const std::string& Sent() const { return machine.line.sent(); }
  void ClearSent() { machine.line.ClearSent(); }
  // Every byte written to the local screen (colours are not in it).
  const std::string& LocalWritten() const { return machine.console.written(); }
  // A row of the local screen (1-25), CP865, trailing spaces removed.
  std::string ScreenRow(int row) const { return machine.console.screen().RowText(row); }
  // The local screen's rows from the top down to the last one that is not
  // empty.
  std::vector<std::string> ScreenRows() const {
    std::vector<std::string> rows;
    for (int row = 1; row <= platform::kScreenRows; ++row) rows.push_back(ScreenRow(row));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }

  // The ErrorExit code `body` ended with, or 0 when it returned.
  static int ExitCodeOf(const std::function<void()>& body) {
    try {
      body();
    } catch (const DoorExit& exit) {
      return ExitCode(exit.error);
    }
    return 0;
  }

 private:
  testsupport::FixtureDirectory directory_;

 public:
  platform::sim::SimMachine machine{directory_.files()};
  DoorContext context{machine.dos, machine.console, machine.pc};
  DoorRun& run = context.run;
  DoorConfig& config = context.config;
};

}  // namespace kw::doortest
