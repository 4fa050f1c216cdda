// Damaged files end to end: each data file of the door and of MBBS cut short
// or overwritten with garbage at the sizes that matter, then the built door
// (a log-on run, UPGRADE) or UPSTAT run on it. Every run either ends with its
// documented error (exit 1, "Error #N!" and the code's text) or serves the
// caller; none ends by a signal or with a sanitizer report, and no file is
// changed beyond what the run may write - in particular none grows by
// anything but whole, sound records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/cp865.h"
#include "common/name_key.h"
#include "door/store/comment_record.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/missing_program.h"

namespace kw {
namespace {

using testsupport::CountedFile;
using testsupport::DoorInstall;
using testsupport::KilledFile;
using testsupport::MakeBbsUser;
using testsupport::ProgramResult;
using testsupport::ProgramRun;

enum Damage : uint8_t {
  dgEmpty,           // 0 bytes
  dgOneByteShort,    // the last record one byte short
  dgRecordAndAHalf,  // cut to one record and a half
  dgGarbage,         // bytes of one record overwritten
};

enum Program : uint8_t {
  pgKari,     // a log-on run for Kari Nordmann, user 1, door record 0
  pgOla,      // a log-on run for Ola Nordmann, user 2, door record 1
  pgUpgrade,  // kestrowa UPGRADE
  pgUpstat,   // upstat with the MAIN directory for both paths
};

inline constexpr int kServes = 0;

struct DamageCase {
  const char* file;
  Damage damage;
  Program program;
  int error;  // the "Error #" the run ends with, or kServes
  // dgGarbage: `fill` over bytes [from, to) of record `record`.
  int record = 0;
  uint8_t fill = 0;
  size_t from = 0;
  size_t to = 0;
};

// The file's record length and whether it is in the door's directory.
struct FileKind {
  const char* name;
  size_t recordLength;
  bool inDoorDirectory;
};
constexpr FileKind kFiles[] = {
    {"KW.CFG", 917, true},  {"KW.USR", 96, true},       {"KW.IDX", 2, true},
    {"KW.CMT", 85, true},   {"USERS.DAT", 1024, false}, {"USERS.IDX", 2, false},
    {"FILDIR", 256, false},
};

const FileKind& KindOf(const std::string& name) {
  return *std::find_if(std::begin(kFiles), std::end(kFiles),
                       [&](const FileKind& kind) { return name == kind.name; });
}

// Byte ranges of a record that a run may change: what the access check
// decides, what UPGRADE and UPSTAT write.
struct Changeable {
  size_t from;
  size_t to;
  uint8_t bits = 0xFF;
};
std::vector<Changeable> ChangeableBytes(const std::string& name) {
  if (name == "USERS.DAT") {
    return {{BbsUser::kAccessFlags, BbsUser::kAccessFlags + 1, afDownload | afOpen},
            {BbsUser::kBbsTimeLimit, BbsUser::kBbsTimeLimit + 2},
            {BbsUser::kFileTimeLimit, BbsUser::kFileTimeLimit + 2},
            {BbsUser::kBytesUploaded, BbsUser::kBytesUploaded + 4}};
  }
  if (name == "KW.USR") {
    return {{door_user_layout::kFollowsRules, door_user_layout::kFollowsRules + 1},
            {door_user_layout::kIsFrozen, door_user_layout::kIsFrozen + 1},
            {door_user_layout::kUpgradePoints, door_user_layout::kUpgradePoints + 4}};
  }
  return {};
}

std::string ErrorText(Program program, int error) {
  if (program == pgUpstat) {
    switch (error) {
      case 1:
        return "Disk read error reading USERS.DAT.";
      case 2:
        return "Disk read error reading FILDIR.";
      default:
        return "";
    }
  }
  switch (error) {
    case 2:
      return "Error reading/updating internal CFG file KW.CFG";
    case 4:
      return "Unable to open userfile USERS.DAT";
    case 5:
      return "Unable to open KW userfile KW.USR";
    case 6:
      return "Error reading KW userfile KW.USR";
    case 7:
      return "Error updating KW userfile KW.USR";
    case 13:
      return "Error reading userindexfile KW.IDX";
    case 15:
      return "Error accessing commentfile KW.CMT";
    default:
      return "";
  }
}

const char* ServedText(Program program) {
  switch (program) {
    case pgKari:
    case pgOla:
      return " file system points";
    case pgUpgrade:
      return "Upgraded users    : ";
    case pgUpstat:
      return "Update completed (wasn't that fast?)!";
  }
  return "";
}

std::string DamageName(const DamageCase& c) {
  static const char* const kNames[] = {"empty", "last record one byte short",
                                       "one record and a half", "garbage"};
  static const char* const kPrograms[] = {"log-on for Kari", "log-on for Ola", "UPGRADE", "UPSTAT"};
  std::string text = std::string(c.file) + ", " + kNames[c.damage];
  if (c.damage == dgGarbage) {
    text += " " + std::to_string(c.fill) + " in record " + std::to_string(c.record) + " bytes " +
            std::to_string(c.from) + "-" + std::to_string(c.to);
  }
  return text + ", " + kPrograms[c.program];
}

std::string Record(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Kari (15 uploads) and Ola (3) with door records and comment chains that
// interleave: Kari 0 -> 2, Ola 1.
class DamagedFilesE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bbs_.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
    upstat_ = testsupport::BuiltProgram("upstat");
    if (upstat_.empty()) KW_SKIP_OR_FAIL_MISSING("upstat is not built");
  }

  void LayOut() const {
    DoorConfig config = DoorInstall::BaseConfig();
    config.pointsPerUploadedFile = 10;
    config.downloadAccessPoints = 100;
    config.bbsTimeMinutes[1] = 30;
    config.bbsTimeMinutes[2] = 60;
    config.bbsTimePoints[2] = 100;
    bbs_.WriteConfig(config);
    BbsUser sysop = MakeBbsUser("Sysop");
    sysop.setAccessFlags(afSysop);
    BbsUser kari = MakeBbsUser("Kari Nordmann");
    kari.setFilesUploaded(15);
    BbsUser ola = MakeBbsUser("Ola Nordmann");
    ola.setFilesUploaded(3);
    bbs_.WriteUsers({sysop, kari, ola});
    testsupport::WriteFildir(bbs_.mainDirectory(),
                             {CountedFile(1, 1000), CountedFile(2, 500), KilledFile(1, 70)});

    DoorUser kariDoor = NewDoorUser("Kari Nordmann");
    kariDoor.firstComment = 0;
    DoorUser olaDoor = NewDoorUser("Ola Nordmann");
    olaDoor.firstComment = 1;
    testsupport::WriteFileBytes(bbs_.DoorFile("KW.USR"),
                                Record(EncodeDoorUser(kariDoor)) + Record(EncodeDoorUser(olaDoor)));
    std::string keys(4, '\0');
    std::span<uint8_t> keyBytes(reinterpret_cast<uint8_t*>(keys.data()), keys.size());
    EncodeFixed16(keyBytes, 0, ComputeNameKey(kariDoor.userName));
    EncodeFixed16(keyBytes, 2, ComputeNameKey(olaDoor.userName));
    testsupport::WriteFileBytes(bbs_.DoorFile("KW.IDX"), keys);
    testsupport::WriteFileBytes(bbs_.DoorFile("KW.CMT"),
                                Record(EncodeCommentRecord({"Good uploads", 50, 2})) +
                                    Record(EncodeCommentRecord({"Welcome", 10, -1})) +
                                    Record(EncodeCommentRecord({"More of them", 20, -1})));
  }

  std::string PathOf(const std::string& name) const {
    return KindOf(name).inDoorDirectory ? bbs_.DoorFile(name) : bbs_.mainDirectory() + "/" + name;
  }

  void Damage(const DamageCase& c) const {
    const size_t length = KindOf(c.file).recordLength;
    std::string bytes = testsupport::ReadFileBytes(PathOf(c.file));
    switch (c.damage) {
      case dgEmpty:
        bytes.clear();
        break;
      case dgOneByteShort:
        bytes.resize(bytes.size() - 1);
        break;
      case dgRecordAndAHalf:
        bytes.resize(length + length / 2);
        break;
      case dgGarbage: {
        const size_t start = static_cast<size_t>(c.record) * length;
        std::fill(bytes.begin() + static_cast<ptrdiff_t>(start + c.from),
                  bytes.begin() + static_cast<ptrdiff_t>(start + c.to), static_cast<char>(c.fill));
        break;
      }
    }
    testsupport::WriteFileBytes(PathOf(c.file), bytes);
  }

  ProgramResult Run(Program program) const {
    ProgramRun run;
    switch (program) {
      case pgKari:
        run = bbs_.Run({"L", "1", "1", "0", "Kari Nordmann"});
        break;
      case pgOla:
        run = bbs_.Run({"L", "2", "1", "0", "Ola Nordmann"});
        break;
      case pgUpgrade:
        run = bbs_.Run({"UPGRADE"});
        break;
      case pgUpstat:
        run.program = upstat_;
        run.keys = bbs_.mainDirectory() + "\r\r";
        break;
    }
    return testsupport::RunToEnd(run);
  }

  // Every file after the run against the damaged one: the same bytes but
  // where a run may write; KW.USR grows only by new callers' records and
  // KW.IDX only by the keys of records.
  void ExpectOnlyWhatTheRunMayWrite(const std::vector<std::string>& before) const {
    for (size_t f = 0; f < std::size(kFiles); ++f) {
      const FileKind& kind = kFiles[f];
      const std::string after = testsupport::ReadFileBytes(PathOf(kind.name));
      const std::string& was = before[f];
      const std::string name = kind.name;
      if (name == "KW.IDX") continue;  // checked with KW.USR below
      size_t common = std::min(was.size(), after.size());
      if (name == "KW.USR")
        common = std::min(common, was.size() / kind.recordLength * kind.recordLength);
      if (name != "KW.USR") {
        EXPECT_EQ(after.size(), was.size()) << name;
      }
      const std::vector<Changeable> changeable = ChangeableBytes(name);
      for (size_t at = 0; at < common; ++at) {
        if (after[at] == was[at]) continue;
        const size_t offset = at % kind.recordLength;
        const auto allowed =
            std::find_if(changeable.begin(), changeable.end(), [&](const Changeable& c) {
              return offset >= c.from && offset < c.to &&
                     ((static_cast<uint8_t>(after[at]) ^ static_cast<uint8_t>(was[at])) &
                      ~c.bits) == 0;
            });
        EXPECT_NE(allowed, changeable.end()) << name << " changed at byte " << at;
        if (allowed == changeable.end()) break;
      }
    }
    ExpectNewRecordsSound(before[1], before[2]);
  }

  // Records of KW.USR past its whole records before the run are new
  // callers' records; every key KW.IDX gained or changed is its record's.
  void ExpectNewRecordsSound(const std::string& usersBefore, const std::string& keysBefore) const {
    const std::string users = bbs_.Bytes("KW.USR");
    const std::string keys = bbs_.Bytes("KW.IDX");
    EXPECT_TRUE(users == usersBefore || users.size() % kDoorUserRecordLength == 0)
        << "KW.USR is " << users.size() << " bytes";
    const size_t wholeBefore = usersBefore.size() / kDoorUserRecordLength;
    const auto bytes = [](const std::string& s) {
      return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    std::vector<Text> names;
    for (size_t k = 0; k < users.size() / kDoorUserRecordLength; ++k) {
      const DoorUser user = DecodeDoorUser(
          bytes(users).subspan(k * kDoorUserRecordLength).first<kDoorUserRecordLength>());
      names.push_back(user.userName);
      if (k >= wholeBefore) {
        EXPECT_EQ(user, NewDoorUser(user.userName)) << "new record " << k;
      }
    }
    if (users.size() > usersBefore.size()) {
      EXPECT_LE(names.size() - wholeBefore, 1u) << "more than one record created";
    }
    EXPECT_LE(keys.size(), std::max(keysBefore.size(), 2 * names.size())) << "KW.IDX grew";
    for (size_t k = 0; 2 * k + 1 < keys.size(); ++k) {
      const bool changed =
          2 * k + 1 >= keysBefore.size() || keys.compare(2 * k, 2, keysBefore, 2 * k, 2) != 0;
      if (!changed) continue;
      ASSERT_LT(k, names.size()) << "KW.IDX key " << k << " has no record";
      EXPECT_EQ(DecodeFixed16(bytes(keys), 2 * k), ComputeNameKey(names[k])) << "KW.IDX key " << k;
    }
  }

  mutable DoorInstall bbs_;
  std::string upstat_;
};

// Garbage after the name in a KW.USR record (bytes 31-95), after the name
// in a USERS.DAT record (31-1023), or over a whole record.
constexpr size_t kNameEnd = 31;

const DamageCase kCases[] = {
    // KW.CFG: shorter than its record is error 2; bytes after it are
    // ignored; a garbage MBBS directory cannot hold USERS.DAT (4); garbage
    // rules values still give a score and limits.
    {"KW.CFG", dgEmpty, pgKari, 2},
    {"KW.CFG", dgOneByteShort, pgKari, 2},
    {"KW.CFG", dgEmpty, pgUpgrade, 2},
    {"KW.CFG", dgGarbage, pgKari, 4, 0, 0xA5, 0, 917},
    {"KW.CFG", dgGarbage, pgKari, kServes, 0, 0xA5, 571, 717},
    {"KW.CFG", dgGarbage, pgKari, kServes, 0, 0x5A, 571, 717},
    // KW.USR: a key whose record is missing or cut is no match, so the
    // caller gets a new record in the first free whole place.
    {"KW.USR", dgEmpty, pgKari, kServes},
    {"KW.USR", dgEmpty, pgUpgrade, kServes},
    {"KW.USR", dgOneByteShort, pgOla, kServes},
    {"KW.USR", dgOneByteShort, pgUpgrade, kServes},
    {"KW.USR", dgRecordAndAHalf, pgOla, kServes},
    {"KW.USR", dgGarbage, pgKari, 15, 0, 0x5A, kNameEnd, 96},       // firstComment far past KW.CMT
    {"KW.USR", dgGarbage, pgKari, kServes, 0, 0xA5, kNameEnd, 96},  // frozen, dates of garbage
    {"KW.USR", dgGarbage, pgOla, kServes, 1, 0xA5, 0, 96},          // a name nobody has
    {"KW.USR", dgGarbage, pgUpgrade, 15, 0, 0x5A, kNameEnd, 96},
    // KW.IDX: keys missing from the end are filled in from KW.USR; a wrong
    // key hides its record.
    {"KW.IDX", dgEmpty, pgKari, kServes},
    {"KW.IDX", dgOneByteShort, pgOla, kServes},
    {"KW.IDX", dgGarbage, pgOla, kServes, 1, 0xA5, 0, 2},
    // KW.CMT: a link to a record that is missing or cut is error 15; a
    // garbage record still ends its chain with a negative link.
    {"KW.CMT", dgEmpty, pgKari, 15},
    {"KW.CMT", dgOneByteShort, pgKari, 15},
    {"KW.CMT", dgRecordAndAHalf, pgOla, 15},
    {"KW.CMT", dgRecordAndAHalf, pgUpgrade, 15},
    {"KW.CMT", dgGarbage, pgKari, kServes, 2, 0xA5, 0, 85},
    {"KW.CMT", dgGarbage, pgKari, 15, 2, 0x5A, 0, 85},
    {"KW.CMT", dgGarbage, pgKari, 15, 2, 0x00, 0x51, 85},  // links back to record 0: a loop
    // USERS.DAT: a caller's record that is missing or cut is error 4.
    {"USERS.DAT", dgEmpty, pgKari, 4},
    {"USERS.DAT", dgOneByteShort, pgOla, 4},
    {"USERS.DAT", dgOneByteShort, pgKari, kServes},
    {"USERS.DAT", dgRecordAndAHalf, pgKari, 4},
    {"USERS.DAT", dgGarbage, pgKari, kServes, 1, 0xA5, kNameEnd, 1024},
    {"USERS.DAT", dgGarbage, pgKari, kServes, 1, 0x5A, kNameEnd, 1024},
    {"USERS.DAT", dgGarbage, pgKari, kServes, 1, 0x5A, 0, 1024},  // a name of garbage
    {"USERS.DAT", dgEmpty, pgUpgrade, 4},  // the keys of USERS.IDX name missing records
    {"USERS.DAT", dgEmpty, pgUpstat, kServes},
    {"USERS.DAT", dgOneByteShort, pgUpstat, kServes},
    {"USERS.DAT", dgGarbage, pgUpstat, kServes, 1, 0xA5, 0, 1024},
    // USERS.IDX: only name searches read it; a missing key is a user not found.
    {"USERS.IDX", dgEmpty, pgUpgrade, kServes},
    {"USERS.IDX", dgOneByteShort, pgUpgrade, kServes},
    {"USERS.IDX", dgGarbage, pgUpgrade, kServes, 1, 0xA5, 0, 2},
    // FILDIR: only whole records count; garbage is killed, private or nobody's.
    {"FILDIR", dgEmpty, pgUpstat, kServes},
    {"FILDIR", dgOneByteShort, pgUpstat, kServes},
    {"FILDIR", dgRecordAndAHalf, pgUpstat, kServes},
    {"FILDIR", dgGarbage, pgUpstat, kServes, 0, 0xA5, 0, 256},
    {"FILDIR", dgGarbage, pgUpstat, kServes, 0, 0x5A, 0, 256},
};

TEST_F(DamagedFilesE2eTest, EveryRunEndsWithItsErrorOrServesAndWritesNoGarbage) {
  for (const DamageCase& c : kCases) {
    SCOPED_TRACE(DamageName(c));
    LayOut();
    Damage(c);
    std::vector<std::string> before;
    for (const FileKind& kind : kFiles)
      before.push_back(testsupport::ReadFileBytes(PathOf(kind.name)));

    const ProgramResult result = Run(c.program);
    ASSERT_TRUE(result.exited) << result.Describe();
    EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos) << result.Describe();
    EXPECT_EQ(result.output.find("runtime error"), std::string::npos) << result.Describe();
    if (c.error == kServes) {
      EXPECT_EQ(result.exitCode, 0) << result.Describe();
      EXPECT_NE(result.output.find(ServedText(c.program)), std::string::npos) << result.Describe();
    } else {
      EXPECT_EQ(result.exitCode, 1) << result.Describe();
      const std::string error = "Error #" + std::to_string(c.error) + "!\r\n";
      EXPECT_NE(result.output.find(error + ErrorText(c.program, c.error) + "\r\n"),
                std::string::npos)
          << result.Describe();
    }
    ExpectOnlyWhatTheRunMayWrite(before);
  }
}

}  // namespace
}  // namespace kw
