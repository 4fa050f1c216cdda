/*
 * Tests the reading, writing back and finding of user records against small user bases built for
 * each test. The fixture makes and binds an MBBS directory; a test fills it with USERS.DAT and
 * USERS.IDX, calls the function, then checks its result or exit code and what f_.dos recorded of
 * opens and reads. Read counts add up over a whole test, so a test that searches twice expects
 * both searches in the count. Faults are set on f_.dos or made by removing a file, and removals
 * come last because nothing puts the file back.
 */
#include "door/store/bbs_users.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/name_key.h"
#include "door/store/name_index.h"
#include "testsupport/door/store/store_test_support.h"
#include "testsupport/mbbs_fixture.h"

namespace kw {
namespace {

using storetest::Bytes;
using storetest::ExitCodeOf;
using storetest::StoreFixture;
using testsupport::MakeBbsUser;

// A record whose every byte says which record and offset it is, so a byte
// read from the wrong place or not written back shows up.
BbsUser PatternedUser(size_t number, std::string_view name) {
  BbsUser user;
  // The sum is cut to a byte: record 1 starts 32, 39, 46 and record 2 starts 63, so neighbouring
  // records and offsets differ. The pattern repeats every 256 bytes.
  for (size_t k = 0; k < BbsUser::kRecordLength; ++k) {
    user.bytes()[k] = static_cast<uint8_t>(number * 31 + k * 7 + 1);
  }
  // Set after the pattern, which would otherwise overwrite the name.
  user.setUserName(name);
  return user;
}

class BbsUsersTest : public ::testing::Test {
 protected:
  BbsUsersTest() {
    f_.MakeDirectory("MBBS");
    f_.files.BindMbbsDirectory(Directory() + "/");
  }

  std::string Directory() const { return f_.Path("MBBS"); }
  void WriteUsers(const std::vector<BbsUser>& users) const { f_.WriteBbsUsers("MBBS", users); }
  // USERS.DAT of `count` empty records but for `named` ones, and USERS.IDX
  // with keys that match no search but for those records' own.
  void WriteLargeUsers(size_t count, const std::map<size_t, std::string>& named) const {
    std::map<size_t, std::string> records;
    // Records not in `named` keep this key, so a search skips them on the key alone and the
    // USERS.DAT read counts depend only on the named records.
    std::vector<NameKey> keys(count, kUnmatchedKey);
    for (const auto& [number, name] : named) {
      records[number] = Bytes(MakeBbsUser(name).bytes());
      // The key is taken from the name as given, not folded first. TieBreakTest stores a
      // lower-case name and relies on it getting the same key as the upper-case one.
      keys[number] = ComputeNameKey(name);
    }
    f_.WriteSparseRecords("MBBS/USERS.DAT", BbsUser::kRecordLength, count, records);
    f_.WriteBbsIndex("MBBS", keys);
  }

  static constexpr NameKey kUnmatchedKey = 0x7FFF;  // "!!!" : no letters at all
  StoreFixture f_;
};

// The middle of three records is read, so an offset one record too low or too high gives bytes
// that differ.
TEST_F(BbsUsersTest, ReadsTheWholeRecordOfTheUserNumber) {
  WriteUsers({PatternedUser(0, "SYSOP"), PatternedUser(1, "JOHN SMITH"), PatternedUser(2, "KARI")});
  BbsUser user;
  ReadBbsUser(f_.files, 1, user);
  EXPECT_EQ(Bytes(user.bytes()), Bytes(PatternedUser(1, "JOHN SMITH").bytes()));
  EXPECT_EQ(f_.dos.OpenModes("USERS.DAT"), std::vector<uint8_t>{0x40});
}

TEST_F(BbsUsersTest, ReadFailuresAreErrorFour) {
  WriteUsers({PatternedUser(0, "SYSOP"), PatternedUser(1, "JOHN SMITH")});
  BbsUser user;
  // Two records are numbered 0 and 1, so 2 is the first number past the end.
  EXPECT_EQ(ExitCodeOf([&] { ReadBbsUser(f_.files, 2, user); }), 4) << "beyond the end";
  EXPECT_EQ(ExitCodeOf([&] { ReadBbsUser(f_.files, -1, user); }), 4);
  f_.dos.FailReadNumber("USERS.DAT", 1);
  EXPECT_EQ(ExitCodeOf([&] { ReadBbsUser(f_.files, 0, user); }), 4) << "read fault";
  f_.Remove("MBBS/USERS.DAT");
  EXPECT_EQ(ExitCodeOf([&] { ReadBbsUser(f_.files, 0, user); }), 4) << "missing";
}

TEST_F(BbsUsersTest, WritesBackEveryByteAtItsRecordOnly) {
  WriteUsers({PatternedUser(0, "SYSOP"), PatternedUser(1, "JOHN SMITH"), PatternedUser(2, "KARI")});
  const std::string before = f_.ReadFile("MBBS/USERS.DAT");
  BbsUser user;
  ReadBbsUser(f_.files, 1, user);
  // Two fields are changed so that the write has something to show; all other bytes must come back
  // as they were read.
  user.SetFlag(afDownload, true);
  user.setFileTimeLimit(45);
  WriteBbsUser(f_.files, 1, user);

  const std::string after = f_.ReadFile("MBBS/USERS.DAT");
  // Must hold before the comparisons below: substr(2048) throws on a file shorter than that.
  // Record 1 is bytes 1024 to 2047, with record 0 before it and record 2 after.
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(1024, 1024), Bytes(user.bytes()));
  EXPECT_EQ(after.substr(0, 1024), before.substr(0, 1024));
  EXPECT_EQ(after.substr(2048), before.substr(2048));
  // One open by ReadBbsUser, then one by WriteBbsUser, which asks OpenWithRetry for write access.
  EXPECT_EQ(f_.dos.OpenModes("USERS.DAT"), (std::vector<uint8_t>{0x40, 0x12}));
}

TEST_F(BbsUsersTest, WriteFailuresAreErrorFourOrNine) {
  WriteUsers({PatternedUser(0, "SYSOP")});
  const BbsUser user = PatternedUser(0, "SYSOP");
  f_.dos.FailWriteNumber("USERS.DAT", 1);
  EXPECT_EQ(ExitCodeOf([&] { WriteBbsUser(f_.files, 0, user); }), 9);
  // The file opens, and it is the write at -1 that is refused, hence 9 and not 4.
  EXPECT_EQ(ExitCodeOf([&] { WriteBbsUser(f_.files, -1, user); }), 9);
  f_.Remove("MBBS/USERS.DAT");
  EXPECT_EQ(ExitCodeOf([&] { WriteBbsUser(f_.files, 0, user); }), 4);
  EXPECT_FALSE(f_.Exists("MBBS/USERS.DAT")) << "never created";
}

TEST_F(BbsUsersTest, AWriteTheCloseReportsLostIsNine) {
  WriteUsers({PatternedUser(0, "SYSOP")});
  // A second DoorFiles is needed because f_.files goes straight to f_.dos; this one passes through
  // the faulty layer and so has to be bound to the directory itself. WriteBbsUser closes the file
  // explicitly and checks the result, which is how a loss reported that late still becomes error
  // 9.
  storetest::LateWriteFaultDos faulty(f_.dos);
  DoorFiles files(faulty, f_.pause);
  files.BindMbbsDirectory(Directory() + "/");
  BbsUser user;
  ReadBbsUser(files, 0, user);  // a reader has nothing to lose
  EXPECT_EQ(ExitCodeOf([&] { WriteBbsUser(files, 0, user); }), 9);
}

struct FindCase {
  const char* search;
  int32_t expected;
};
// GoogleTest finds this by argument type and shows the search text for a case; without it the
// struct would be printed as raw bytes.
void PrintTo(const FindCase& c, std::ostream* out) { *out << '"' << c.search << '"'; }

class FindBbsUserTest : public BbsUsersTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindBbsUserTest, FindsByFoldedNameThroughTheKey) {
  // Expected numbers are positions in this list, from 0. A hex escape runs on through every hex
  // digit that follows, so \x9B ends here only because R is not one; a name with A to F after it
  // would need the literal split.
  WriteUsers({
      MakeBbsUser("SYSOP"), MakeBbsUser("JOHN SMITH"), MakeBbsUser("Ola Nordmann"),
      MakeBbsUser("S\x9BREN \x9D"),                       // SøREN Ø
      MakeBbsUser("ANNE-MARIE LARSEN OG KARI NORDMANN"),  // stored cut to 30
  });
  EXPECT_EQ(FindBbsUser(f_.files, GetParam().search), GetParam().expected);
}

// Beyond case folding the match is exact: a name one letter short or with a second blank finds
// nothing, and the empty name finds nothing as no record here has one.
INSTANTIATE_TEST_SUITE_P(Names, FindBbsUserTest,
                         ::testing::Values(FindCase{"SYSOP", 0}, FindCase{"JOHN SMITH", 1},
                                           FindCase{"john smith", 1}, FindCase{"OLA NORDMANN", 2},
                                           FindCase{"ola nordmann", 2},
                                           FindCase{"s\x9Bren \x9B", 3},  // ø finds Ø
                                           FindCase{"JOHN SMIT", -1}, FindCase{"JOHN  SMITH", -1},
                                           FindCase{"NOBODY", -1}, FindCase{"", -1},
                                           // Cut to 30 for key and comparison: the long search
                                           // finds the record that holds its first 30 characters.
                                           FindCase{"ANNE-MARIE LARSEN OG KARI NORDMANN", 4},
                                           FindCase{"ANNE-MARIE LARSEN OG KARI NORD", 4},
                                           FindCase{"ANNE-MARIE LARSEN OG KARI NOR", -1}));

TEST_F(BbsUsersTest, AStoredNameOver30CharactersIsNeverFound) {
  BbsUser longName;
  const std::string name = "ANNE-MARIE LARSEN OG KARI NORDMANN";
  // The length byte and characters are written directly because MakeBbsUser cuts a name to 30.
  // This one is 34 long, while both searches below look for its first 30 characters.
  longName.bytes()[0] = static_cast<uint8_t>(name.size());
  std::copy(name.begin(), name.end(), longName.bytes().begin() + 1);
  WriteUsers({MakeBbsUser("SYSOP"), longName});
  EXPECT_EQ(FindBbsUser(f_.files, name), -1);
  EXPECT_EQ(FindBbsUser(f_.files, name.substr(0, 30)), -1);
  // One read for each search shows that the key matched and the name comparison rejected the
  // record; a differing key would give -1 without any read.
  EXPECT_EQ(f_.dos.ReadCount("USERS.DAT"), 2) << "the key matched both times";
}

TEST_F(BbsUsersTest, AKeyCollisionIsRejectedByTheNameAndTheScanGoesOn) {
  WriteUsers({MakeBbsUser("JOHN SMITH"), MakeBbsUser("JANE SMYTHE"), MakeBbsUser("KARI")});
  // The test rests on these two names sharing a key. If the key function changes, this stops the
  // test instead of letting it pass without a collision.
  ASSERT_EQ(ComputeNameKey("JOHN SMITH"), ComputeNameKey("JANE SMYTHE"));
  EXPECT_EQ(FindBbsUser(f_.files, "JANE SMYTHE"), 1);
  EXPECT_EQ(f_.dos.ReadCount("USERS.DAT"), 1) << "the two key matches in one read";
}

struct MatchReadCase {
  const char* what;
  std::vector<size_t> matches;  // records whose key is the search's; the last holds the name
  // Reads of USERS.DAT expected for the one search.
  int reads;
};
void PrintTo(const MatchReadCase& c, std::ostream* out) { *out << c.what; }

class MatchReadTest : public BbsUsersTest, public ::testing::WithParamInterface<MatchReadCase> {};

// 1 KB records: matches at most 64 records apart are read together, up to
// 1 MB at a time.
TEST_P(MatchReadTest, MatchesCloseTogetherAreReadAtOnce) {
  const MatchReadCase& c = GetParam();
  std::map<size_t, std::string> named;
  // These names must share the key of KARI NORDMANN but not be that name, so each has to be read
  // and rejected. The last match is then renamed to the one searched for, which is why that line
  // comes second.
  for (const size_t number : c.matches) named[number] = "KARI NORDBY " + std::to_string(number);
  named[c.matches.back()] = "KARI NORDMANN";
  // 2100 records leave room for the highest match used, 2048.
  WriteLargeUsers(2100, named);
  EXPECT_EQ(FindBbsUser(f_.files, "KARI NORDMANN"), static_cast<int32_t>(c.matches.back()));
  EXPECT_EQ(f_.dos.ReadCount("USERS.DAT"), c.reads);
}

// `last` is included when a step lands on it: Every(32, 0, 2048) gives 65 numbers. `step` must be
// above 0, or the loop does not end.
std::vector<size_t> Every(size_t step, size_t first, size_t last) {
  std::vector<size_t> numbers;
  for (size_t n = first; n <= last; n += step) numbers.push_back(n);
  return numbers;
}

// Records 0 and 65 have 64 records, 64 KB, between them and share a read; 0 and 66 have 65 and do
// not. In the last case each match is close enough to the next, but 0 to 1024 is already 1025
// records, over 1 MB. Taken from the front, the reads are 0 to 992, 1024 to 2016, and 2048.
INSTANTIATE_TEST_SUITE_P(
    Spans, MatchReadTest,
    ::testing::Values(MatchReadCase{"side by side", {5, 6, 7}, 1},
                      MatchReadCase{"64 KB between", {0, 65}, 1},
                      MatchReadCase{"more than 64 KB between", {0, 66}, 2},
                      MatchReadCase{"each on its own", {10, 100, 1000, 2000}, 4},
                      MatchReadCase{"no read over 1 MB", Every(32, 0, 2048), 3}));

TEST_F(BbsUsersTest, AnEmptyIndexFindsNobody) {
  WriteUsers({});
  EXPECT_EQ(FindBbsUser(f_.files, "SYSOP"), -1);
}

TEST_F(BbsUsersTest, SearchFailures) {
  WriteUsers({MakeBbsUser("SYSOP")});
  // One byte short of the index buffer fails, and exactly its length is enough, as the search
  // after it shows.
  f_.dos.SetLargestFreeBlock(kIndexBufferLength - 1);
  EXPECT_EQ(ExitCodeOf([&] { FindBbsUser(f_.files, "SYSOP"); }), 8);
  f_.dos.SetLargestFreeBlock(kIndexBufferLength);
  EXPECT_EQ(FindBbsUser(f_.files, "SYSOP"), 0);

  // Number 1 is the next read from here on: the successful search above has already read USERS.IDX
  // once.
  f_.dos.FailReadNumber("USERS.IDX", 1);
  EXPECT_EQ(ExitCodeOf([&] { FindBbsUser(f_.files, "SYSOP"); }), 4) << "index read fault";
  f_.dos.FailReadNumber("USERS.DAT", 1);
  EXPECT_EQ(ExitCodeOf([&] { FindBbsUser(f_.files, "SYSOP"); }), 4) << "record read fault";

  // Two keys against one record: KARI's key matches at number 1, which USERS.DAT does not have, so
  // the match callback is given an empty record and ends the run.
  f_.WriteBbsIndex("MBBS", {ComputeNameKey("SYSOP"), ComputeNameKey("KARI")});
  EXPECT_EQ(ExitCodeOf([&] { FindBbsUser(f_.files, "KARI"); }), 4) << "key past USERS.DAT";

  f_.Remove("MBBS/USERS.DAT");
  EXPECT_EQ(ExitCodeOf([&] { FindBbsUser(f_.files, "SYSOP"); }), 4);
  f_.Remove("MBBS/USERS.IDX");
  EXPECT_EQ(ExitCodeOf([&] { FindBbsUser(f_.files, "SYSOP"); }), 4) << "missing USERS.IDX";
}

TEST_F(BbsUsersTest, IndexIsReadInChunksOf10000Keys) {
  // 20001 keys are read as 10000, 10000 and 1, and the match is the single key of the third chunk.
  WriteLargeUsers(20001, {{20000, "KARI NORDMANN"}});
  EXPECT_EQ(FindBbsUser(f_.files, "KARI NORDMANN"), 20000);
  EXPECT_EQ(f_.dos.ReadCount("USERS.IDX"), 3) << "two full chunks, then the last key";
  EXPECT_EQ(f_.dos.ReadCount("USERS.DAT"), 1);
}

struct TieCase {
  const char* what;
  // Record numbers of the two copies, the lower one first.
  size_t first;
  size_t second;
  int32_t expected;
  int indexReads;
};
void PrintTo(const TieCase& c, std::ostream* out) { *out << c.what; }

class TieBreakTest : public BbsUsersTest, public ::testing::WithParamInterface<TieCase> {};

TEST_P(TieBreakTest, SameNameTwice) {
  const TieCase& c = GetParam();
  // 10010 keys make two chunks, numbers 0 to 9999 and 10000 to 10009.
  WriteLargeUsers(10010, {{c.first, "KARI NORDMANN"}, {c.second, "kari nordmann"}});
  EXPECT_EQ(FindBbsUser(f_.files, "Kari Nordmann"), c.expected) << c.what;
  EXPECT_EQ(f_.dos.ReadCount("USERS.IDX"), c.indexReads) << c.what;
}

// With copies at 9999 and 10000 the first chunk decides, so one index read is enough. With 10001
// and 10009 the first chunk holds no match, the second is read, and its later copy wins.
INSTANTIATE_TEST_SUITE_P(
    Chunks, TieBreakTest,
    ::testing::Values(TieCase{"same chunk: the later", 3, 7, 7, 1},
                      TieCase{"same chunk, its two ends", 0, 9999, 9999, 1},
                      // The chunk after a match is not read.
                      TieCase{"across chunks: the earlier", 9999, 10000, 9999, 1},
                      TieCase{"both in the second chunk", 10001, 10009, 10009, 2}));

}  // namespace
}  // namespace kw
