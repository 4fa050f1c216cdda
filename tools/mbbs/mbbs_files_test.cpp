/*
 * Writes MBBS files into a temporary directory and checks them in two ways. The layout tests read
 * raw bytes at fixed offsets through ByteAt, Word16At and Word32At, so they do not depend on the
 * readers under test. The round-trip tests read the files back with the library's own functions
 * and compare records, keys or counts. The last tests cover files and directories that are missing
 * or have a wrong size.
 */
#include "tools/mbbs/mbbs_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "testsupport/temp_dir.h"

namespace kw::mbbs {
namespace {

using testsupport::TempDir;

uint8_t ByteAt(const std::string& file, size_t offset) {
  // at() throws past the end, so a file that is too short fails the test. The cast keeps bytes
  // such as 0xA5 from turning negative where char is signed.
  return static_cast<uint8_t>(file.at(offset));
}

uint16_t Word16At(const std::string& file, size_t offset) {
  // Low byte first: 0x6D followed by 0x2A gives 0x2A6D, which is 10861.
  return static_cast<uint16_t>(ByteAt(file, offset) | ByteAt(file, offset + 1) << 8);
}

uint32_t Word32At(const std::string& file, size_t offset) {
  // Low word first. The high word is widened before the shift so that the shift is done on an
  // unsigned 32-bit value.
  return static_cast<uint32_t>(Word16At(file, offset)) |
         static_cast<uint32_t>(Word16At(file, offset + 2)) << 16;
}

TEST(MakeBbsUser, IsAnOrdinaryCallerPastTheFirstDay) {
  const BbsUser user = MakeBbsUser("Ola Nordmann");
  EXPECT_EQ(user.userName(), "Ola Nordmann");
  // Where only a property matters, the test checks that and not the exact default, so the defaults
  // can change within those bounds.
  EXPECT_NE(user.callDate1(), user.callDate2());
  EXPECT_NE(user.resumeFlag(), 0);
  EXPECT_GE(user.addressLength(), 4);
  EXPECT_NE(user.ansiEnabled(), 0);
  EXPECT_EQ(user.languageCode(), 'N');
  EXPECT_EQ(user.accessFlags(), 0);
  EXPECT_EQ(user.logins(), CallerDefaults::logins);
  EXPECT_EQ(user.bytesUploaded(), 0);
  EXPECT_EQ(user.bbsTimeLimit(), CallerDefaults::bbsTimeLimit);
}

TEST(WriteUsersFile, LaysOutWholeRecordsAndTheirNameKeys) {
  TempDir dir;
  BbsUser sysop = MakeBbsUser("SYSOP");
  sysop.SetFlag(afSysop, true);
  BbsUser john = MakeBbsUser("John Smith");
  john.setBytesUploaded(0x01020304);
  // Set through bytes() to show that the writer copies the whole record and not just its known
  // fields.
  john.bytes()[0x300] = 0xA5;  // a byte no field names
  // The two spaces in the last name are deliberate; its key is checked at the end of this test.
  WriteUsersFile(dir.path().string(), {sysop, john, MakeBbsUser("Ola  Nordmann")});

  const std::string dat = dir.ReadFile("USERS.DAT");
  ASSERT_EQ(dat.size(), 3 * BbsUser::kRecordLength);
  // The record starts with the length of the name, 5 for SYSOP, followed by its characters.
  EXPECT_EQ(ByteAt(dat, 0), 5);
  EXPECT_EQ(dat.substr(1, 5), "SYSOP");
  EXPECT_EQ(ByteAt(dat, BbsUser::kAccessFlags), afSysop);
  // The second record starts at 1024, so this checks both the record step and the field offset.
  EXPECT_EQ(Word32At(dat, 1024 + BbsUser::kBytesUploaded), 0x01020304u);
  EXPECT_EQ(ByteAt(dat, 1024 + 0x300), 0xA5);
  EXPECT_EQ(ByteAt(dat, 1024 + BbsUser::kAnsiEnabled), 1);

  const std::string idx = dir.ReadFile("USERS.IDX");
  ASSERT_EQ(idx.size(), 6u);
  EXPECT_EQ(Word16At(idx, 0), 19456);  // SYSOP: one word
  EXPECT_EQ(ByteAt(idx, 2), 0x6D);     // John Smith, 10861, low byte first
  EXPECT_EQ(ByteAt(idx, 3), 0x2A);
  EXPECT_EQ(Word16At(idx, 4), 15823);  // a run of spaces is skipped
}

TEST(WriteUsersFile, NoUsersGivesEmptyFiles) {
  TempDir dir;
  WriteUsersFile(dir.path().string(), {});
  EXPECT_EQ(dir.ReadFile("USERS.DAT"), "");
  EXPECT_EQ(dir.ReadFile("USERS.IDX"), "");
  // Zero bytes is a whole number of records, so an empty file reads as no users and does not
  // throw.
  EXPECT_TRUE(ReadUsersFile(dir.path().string()).empty());
}

TEST(WriteUsersFile, ReplacesALongerFile) {
  TempDir dir;
  const std::string d = dir.path().string();
  WriteUsersFile(d, {MakeBbsUser("A"), MakeBbsUser("B")});
  // The second write is the shorter one; any leftover from the first would show up as a second
  // user or key.
  WriteUsersFile(d, {MakeBbsUser("C")});
  ASSERT_EQ(ReadUsersFile(d).size(), 1u);
  EXPECT_EQ(ReadUsersIndex(d).size(), 1u);
}

TEST(ReadUsersFile, GivesBackEveryByte) {
  TempDir dir;
  BbsUser user = MakeBbsUser("Kari");
  // Stores the low byte of each offset: 0x200 gives 0x00, 0x2FF gives 0xFF and 0x300 starts again
  // at 0x00. Neighbouring bytes differ, so a copy shifted by one byte would be noticed.
  for (size_t k = 0x200; k < BbsUser::kRecordLength; ++k) user.bytes()[k] = static_cast<uint8_t>(k);
  WriteUsersFile(dir.path().string(), {MakeBbsUser("Sysop"), user});
  const std::vector<BbsUser> read = ReadUsersFile(dir.path().string());
  ASSERT_EQ(read.size(), 2u);
  // The patterned user is second in the file, so its offset is tested along with its content.
  EXPECT_TRUE(std::equal(read[1].bytes().begin(), read[1].bytes().end(), user.bytes().begin()));
  EXPECT_EQ(ReadUsersIndex(dir.path().string()),
            (std::vector<NameKey>{ComputeNameKey("Sysop"), ComputeNameKey("Kari")}));
}

TEST(WriteFildir, LaysOutTheCountingFields) {
  TempDir dir;
  WriteFildir(dir.path().string(),
              {CountedFile(1, 120000), KilledFile(2, 5000), PrivateFile(-1, 77)});
  const std::string file = dir.ReadFile("FILDIR");
  ASSERT_EQ(file.size(), 3 * FildirRecord::kRecordLength);
  struct Expected {
    uint8_t entryMark;
    uint32_t fileSize;
    uint16_t uploader;
    uint16_t exclude;
    uint16_t include;
  };
  // The -1 given as uploader and the -1 that PrivateFile puts in includeWord both appear as 0xFFFF
  // when read back unsigned.
  const Expected expected[] = {
      {1, 120000, 1, 0, 0},
      {0, 5000, 2, 0, 0},
      {1, 77, 0xFFFF, 1, 0xFFFF},
  };
  for (size_t n = 0; n < 3; ++n) {
    // Adds the record number to any failure message from this pass of the loop.
    SCOPED_TRACE(n);
    const size_t base = n * FildirRecord::kRecordLength;
    EXPECT_EQ(ByteAt(file, base + 0x00), expected[n].entryMark);
    // The offsets are literals, so a field that moved in the record class would fail here.
    EXPECT_EQ(Word32At(file, base + 0x79), expected[n].fileSize);
    EXPECT_EQ(Word16At(file, base + 0x7D), expected[n].uploader);
    EXPECT_EQ(Word16At(file, base + 0x7F), expected[n].exclude);
    EXPECT_EQ(Word16At(file, base + 0x86), expected[n].include);
  }
}

TEST(WriteFildir, EntriesCountAsTheirNamesSay) {
  EXPECT_TRUE(CountedFile(3, 10).ToRecord().IsCounted());
  EXPECT_FALSE(KilledFile(3, 10).ToRecord().IsCounted());
  // The private entry keeps its live mark, so only its two words can stop it from counting.
  EXPECT_FALSE(PrivateFile(3, 10).ToRecord().IsCounted());
}

TEST(ReadFildir, GivesBackWholeRecords) {
  TempDir dir;
  FildirRecord odd = CountedFile(4, 999).ToRecord();
  // This byte is outside the five fields ToRecord sets, so finding it again shows that the record
  // was kept whole.
  odd.bytes()[0x10] = 0x5A;
  WriteFildirRecords(dir.path().string(), {odd, KilledFile(0, 1).ToRecord()});
  const std::vector<FildirRecord> read = ReadFildir(dir.path().string());
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].bytes()[0x10], 0x5A);
  EXPECT_EQ(read[0].fileSize(), 999);
  EXPECT_EQ(read[1].entryMark(), 0);
}

TEST(MbbsFixtureErrors, RaggedOrMissingFilesThrow) {
  TempDir dir;
  const std::string d = dir.path().string();
  // Nothing has been written yet, so this is the missing-file case; the later calls meet files of
  // a wrong size.
  EXPECT_THROW(ReadUsersFile(d), std::runtime_error);
  // Each size is one byte off: 1025 is a user record plus 1, 3 is a key plus 1, and 255 is a
  // FILDIR record less 1.
  dir.WriteFile("USERS.DAT", std::string(1025, '\0'));
  dir.WriteFile("USERS.IDX", std::string(3, '\0'));
  dir.WriteFile("FILDIR", std::string(255, '\0'));
  EXPECT_THROW(ReadUsersFile(d), std::runtime_error);
  EXPECT_THROW(ReadUsersIndex(d), std::runtime_error);
  EXPECT_THROW(ReadFildir(d), std::runtime_error);
}

TEST(MbbsFixtureErrors, AMissingDirectoryThrowsOnWrite) {
  TempDir dir;
  EXPECT_THROW(WriteUsersFile(dir / "absent", {MakeBbsUser("A")}), std::runtime_error);
  // An empty list still creates a file, so the missing directory is noticed even with nothing to
  // write.
  EXPECT_THROW(WriteFildir(dir / "absent", {}), std::runtime_error);
}

}  // namespace
}  // namespace kw::mbbs
