#include "door/store/bbs_user_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/name_key.h"
#include "common/text.h"
#include "door/store/bbs_users.h"
#include "door/store/name_index.h"
#include "testsupport/door/store/store_test_support.h"
#include "testsupport/mbbs_fixture.h"

namespace kw {
namespace {

using storetest::Bytes;
using storetest::ExitCodeOf;
using storetest::StoreFixture;

constexpr NameKey kUnmatchedKey = 0x7FFF;  // "!!!": no letters at all

// One board that holds every case of the find rule: USERS.DAT of 20002
// records, mostly empty, and a USERS.IDX of 20010 keys, the last 8 past the
// end of USERS.DAT. A named record's logins are its number.
class BbsUserTableTest : public ::testing::Test {
 protected:
  static constexpr size_t kUsers = 20002;
  static constexpr size_t kKeys = 20010;
  static constexpr size_t kSharedKeyFirst = 100;
  static constexpr size_t kSharedKeyNames = 12;

  static Text SharedKeyName(size_t n) { return "TOR AB" + NumToText(static_cast<int64_t>(n)); }

  BbsUserTableTest() {
    f_.MakeDirectory("MBBS");
    f_.files.BindMbbsDirectory(f_.Path("MBBS") + "/");
    const std::map<size_t, std::string> named = {
        {5, "KARI NORDMANN"},
        {9000, "kari nordmann"},  // one chunk: the later
        {9999, "OLA NORDMANN"},
        {10000, "ola nordmann"},  // two chunks: the earlier
        {10005, "PER HANSEN"},
        {10007, "Per Hansen"},
        {15000, "JOHN SMITH"},
        {15001, "JANE SMYTHE"},  // one key, two names
        {3, "TROND"},
        {20001, "ANNE LIE"},
        {12, "ODD ONE"},                             // its key in the index is not its name's
        {14, "ANNE-MARIE LARSEN OG KARI NORDMANN"},  // stored whole, over 30
        {40, "SIGNE"},                               // its index key is no name's
    };
    std::map<size_t, std::string> records;
    std::vector<NameKey> keys(kKeys, kUnmatchedKey);
    for (const auto& [number, name] : named) {
      BbsUser user = testsupport::MakeBbsUser(name);
      if (name.size() > BbsUser::kUserNameCapacity) {
        user.bytes()[0] = static_cast<uint8_t>(name.size());
        std::copy(name.begin(), name.end(), user.bytes().begin() + 1);
      }
      user.setLogins(static_cast<int32_t>(number));
      records[number] = Bytes(user.bytes());
      keys[number] = ComputeNameKey(FoldText(user.userName()));
    }
    // More names of one key than are looked through one by one.
    for (size_t n = 0; n < kSharedKeyNames; ++n) {
      BbsUser user = testsupport::MakeBbsUser(SharedKeyName(n));
      user.setLogins(static_cast<int32_t>(kSharedKeyFirst + n));
      records[kSharedKeyFirst + n] = Bytes(user.bytes());
      keys[kSharedKeyFirst + n] = ComputeNameKey(SharedKeyName(n));
    }
    keys[12] = kUnmatchedKey;
    keys[40] = 0xFFFF;
    // Past the end: the key of a name found in an earlier chunk, of one
    // found in the same chunk, and of one not found at all.
    keys[20003] = ComputeNameKey("TROND");
    keys[20005] = ComputeNameKey("ANNE LIE");
    keys[20009] = ComputeNameKey("NOBODY");
    f_.WriteSparseRecords("MBBS/USERS.DAT", BbsUser::kRecordLength, kUsers, records);
    f_.WriteBbsIndex("MBBS", keys);
  }

  StoreFixture f_;
};

TEST_F(BbsUserTableTest, FindsWhatFindBbsUserFinds) {
  std::vector<Text> names = {"Kari Nordmann",
                             "OLA NORDMANN",
                             "per hansen",
                             "JOHN SMITH",
                             "JANE SMYTHE",
                             "TROND",
                             "ANNE LIE",
                             "NOBODY",
                             "ODD ONE",
                             "SIGURD",
                             "ANNE-MARIE LARSEN OG KARI NORDMANN",
                             "Kari Nordmann",
                             "SIGNE",
                             "TOR ABX",
                             ""};
  for (size_t n = kSharedKeyNames; n-- > 0;) names.push_back(SharedKeyName(n));
  BbsUserTable table(names.size());
  std::vector<int32_t> places;
  for (const Text& name : names) places.push_back(table.Want(name));
  table.Read(f_.files, [](const BbsUser& user) { return user.logins(); });
  EXPECT_EQ(f_.dos.ReadCount("USERS.IDX"), 1);
  EXPECT_EQ(f_.dos.ReadCount("USERS.DAT"), static_cast<int>((kUsers + 2047) / 2048))
      << "2048 records a view";
  EXPECT_EQ(f_.dos.OpenModes("USERS.IDX"), std::vector<uint8_t>{0x40});
  EXPECT_EQ(f_.dos.OpenModes("USERS.DAT"), std::vector<uint8_t>{0x40});

  for (size_t n = 0; n < names.size(); ++n) {
    SCOPED_TRACE(names[n]);
    int32_t expected = -1;
    const int code = ExitCodeOf([&] { expected = FindBbsUser(f_.files, names[n]); });
    const BbsUserFind found = table.Find(places[n]);
    EXPECT_EQ(found.ends, code == ExitCode(DoorError::exBbsUsersOpen));
    if (code != 0) continue;
    EXPECT_EQ(found.number, expected);
    if (expected >= 0) {
      EXPECT_EQ(found.summary, expected);
    }
  }
  // The cases the board is made for, as FindBbsUser answered them.
  EXPECT_EQ(table.Find(places[0]).number, 9000);
  EXPECT_EQ(table.Find(places[1]).number, 9999);
  EXPECT_EQ(table.Find(places[2]).number, 10007);
  EXPECT_EQ(table.Find(places[5]).number, 3);
  EXPECT_TRUE(table.Find(places[6]).ends);
  EXPECT_TRUE(table.Find(places[7]).ends);
  EXPECT_EQ(table.Find(places[8]).number, -1);
  EXPECT_EQ(table.Find(places[12]).number, -1);
  EXPECT_EQ(table.Find(places[13]).number, -1);
  EXPECT_EQ(table.Find(places[15]).number,
            static_cast<int32_t>(kSharedKeyFirst + kSharedKeyNames - 1));
  EXPECT_EQ(table.Find(places.back()).number, static_cast<int32_t>(kSharedKeyFirst));
}

TEST_F(BbsUserTableTest, OpensAndFailsAsFindBbsUserDoes) {
  const auto make = [&] {
    BbsUserTable table(1);
    table.Want("TROND");
    table.Read(f_.files, [](const BbsUser&) { return 0; });
  };
  f_.dos.SetLargestFreeBlock(kIndexBufferLength - 1);
  EXPECT_EQ(ExitCodeOf(make), 8);
  f_.dos.SetLargestFreeBlock(kIndexBufferLength);
  f_.dos.FailReadNumber("USERS.IDX", 1);
  EXPECT_EQ(ExitCodeOf(make), 4);
  f_.dos.FailReadNumber("USERS.DAT", 2);
  EXPECT_EQ(ExitCodeOf(make), 4);
  f_.Remove("MBBS/USERS.DAT");
  EXPECT_EQ(ExitCodeOf(make), 4);
  f_.Remove("MBBS/USERS.IDX");
  EXPECT_EQ(ExitCodeOf(make), 4);
}

}  // namespace
}  // namespace kw
