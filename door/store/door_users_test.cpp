/*
 * Runs the find, create, read and write operations and then looks at KW.USR and KW.IDX themselves,
 * since the two must stay aligned: key k belongs to record k. A StoreFixture lays out the files,
 * takes the faults to inject and reads back what was stored. After plain lookups and creation come
 * the exit codes, then indexes longer or shorter than the user file. The last tests let another
 * node create the same caller between this node's find and its create, first by a hook on Open and
 * then with real locks.
 */
#include "door/store/door_users.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/name_key.h"
#include "door/store/name_index.h"
#include "door/store/other_node_test_support.h"
#include "testsupport/door/store/store_test_support.h"

namespace kw {
namespace {

using storetest::Bytes;
using storetest::ExitCodeOf;
using storetest::StoreFixture;

// Starts from the creation values, so a record made here without points equals one CreateDoorUser
// appends for the same name. The upgrade points serve as a mark that tells two records of the same
// name apart.
DoorUser Named(std::string_view name, int32_t upgradePoints = 0) {
  DoorUser user = NewDoorUser(name);
  user.upgradePoints = upgradePoints;
  return user;
}

std::vector<NameKey> KeysOf(const std::vector<const char*>& names) {
  std::vector<NameKey> keys;
  for (const char* name : names) keys.push_back(ComputeNameKey(name));
  return keys;
}

class DoorUsersTest : public ::testing::Test {
 protected:
  StoreFixture f_;
};

TEST_F(DoorUsersTest, EmptyFilesGetRecordZeroAndKeyZero) {
  // Both files exist but hold no records; a missing one would end the find with 13 or 5 instead of
  // giving -1.
  f_.WriteDoorUsers({});
  EXPECT_EQ(FindDoorUser(f_.files, "Ola Nordmann"), -1);
  DoorUser user;
  user.upgradePoints = 77;  // whatever it held is replaced
  EXPECT_EQ(FindOrCreateDoorUser(f_.files, "Ola Nordmann", user), 0);
  EXPECT_EQ(user, NewDoorUser("Ola Nordmann"));
  EXPECT_EQ(f_.ReadFile("KW.USR"), Bytes(EncodeDoorUser(NewDoorUser("Ola Nordmann"))));
  EXPECT_EQ(f_.ReadIndex("KW.IDX"), KeysOf({"OLA NORDMANN"}));
}

TEST_F(DoorUsersTest, CaseVariantsLeadToTheSameRecord) {
  f_.WriteDoorUsers({Named("SYSOP")});
  DoorUser user;
  EXPECT_EQ(FindOrCreateDoorUser(f_.files, "Ola Nordmann", user), 1);
  EXPECT_EQ(FindOrCreateDoorUser(f_.files, "OLA NORDMANN", user), 1);
  EXPECT_EQ(FindOrCreateDoorUser(f_.files, "ola nordmann", user), 1);
  EXPECT_EQ(f_.ReadDoorUsers().size(), 2u);
  EXPECT_EQ(f_.ReadDoorUsers()[1].userName, "OLA NORDMANN");
}

TEST_F(DoorUsersTest, ALongNameIsStoredCutAndFoundAgain) {
  f_.WriteDoorUsers({});
  const std::string name = "Anne-Marie Larsen og Kari Nordmann";
  DoorUser user;
  EXPECT_EQ(FindOrCreateDoorUser(f_.files, name, user), 0);
  EXPECT_EQ(user.userName, "ANNE-MARIE LARSEN OG KARI NORD");
  // The search cuts the full 34 characters to 30 before it computes the key. Without that the
  // stored name would not match, and each run of this caller would append a new record.
  EXPECT_EQ(FindDoorUser(f_.files, name), 0);
  EXPECT_EQ(f_.ReadDoorUsers().size(), 1u);
}

TEST_F(DoorUsersTest, CreatingGrowsBothFilesByOneRecord) {
  f_.WriteDoorUsers({Named("SYSOP", 1), Named("KARI", 2), Named("PER", 3)});
  const std::string users = f_.ReadFile("KW.USR");
  const std::string index = f_.ReadFile("KW.IDX");
  DoorUser user;
  EXPECT_EQ(CreateDoorUser(f_.files, "Ola Nordmann", user), 3);
  EXPECT_EQ(f_.ReadFile("KW.USR"), users + Bytes(EncodeDoorUser(NewDoorUser("OLA NORDMANN"))));
  const NameKey key = ComputeNameKey("OLA NORDMANN");
  EXPECT_EQ(f_.ReadFile("KW.IDX"),
            index + static_cast<char>(key & 0xFF) + static_cast<char>(key >> 8));
  // One open of each file: the exclusive hold lasts from the look to the append, with no gap in
  // which another node could add the same name.
  EXPECT_EQ(f_.dos.OpenModes("KW.USR"), std::vector<uint8_t>{0x12});
  EXPECT_EQ(f_.dos.OpenModes("KW.IDX"), std::vector<uint8_t>{0x12});
}

TEST_F(DoorUsersTest, FindReadsTheRecordOfTheLaterMatch) {
  f_.WriteDoorUsers({Named("KARI", 1), Named("PER"), Named("KARI", 2)});
  DoorUser user;
  // Records 0 and 2 both match within one chunk, and the later one wins; the 2 points show which
  // was read.
  EXPECT_EQ(FindOrCreateDoorUser(f_.files, "Kari", user), 2);
  EXPECT_EQ(user.upgradePoints, 2);
}

TEST_F(DoorUsersTest, ReadAndWriteInPlace) {
  f_.WriteDoorUsers({Named("SYSOP", 1), Named("KARI", 2), Named("PER", 3)});
  DoorUser user;
  ReadDoorUser(f_.files, 1, user);
  EXPECT_EQ(user, Named("KARI", 2));
  user.isFrozen = true;
  user.frozenUntil = "961231";
  WriteDoorUser(f_.files, 1, user);
  const std::vector<DoorUser> stored = f_.ReadDoorUsers();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0], Named("SYSOP", 1));
  EXPECT_EQ(stored[1], user);
  EXPECT_EQ(stored[2], Named("PER", 3));
}

TEST_F(DoorUsersTest, AReadPastTheEndIsSix) {
  f_.WriteDoorUsers({Named("SYSOP")});
  DoorUser user;
  EXPECT_EQ(ExitCodeOf([&] { ReadDoorUser(f_.files, 5, user); }), 6);
}

TEST_F(DoorUsersTest, FailuresEndWithTheirCodes) {
  struct Case {
    const char* what;
    std::function<void(StoreFixture&)> arrange;
    std::function<void(DoorFiles&)> act;
    int code;
  };
  DoorUser user;
  const auto find = [](DoorFiles& files) { FindDoorUser(files, "KARI"); };
  const auto create = [&](DoorFiles& files) { CreateDoorUser(files, "NEW", user); };
  const auto read = [&](DoorFiles& files) { ReadDoorUser(files, 0, user); };
  const auto write = [&](DoorFiles& files) { WriteDoorUser(files, 0, Named("KARI")); };
  // The code follows the file and the step: KW.IDX that cannot be opened or read gives 13, KW.USR
  // gives 5 on open and 6 on read. A key that cannot be written gives 7, not 13, because
  // WriteKeyOrExit reports it as a failed user write. The memory case offers one byte less than
  // the index buffer needs.
  const std::vector<Case> cases = {
      {"find, KW.IDX missing", [](StoreFixture& f) { f.Remove("KW.IDX"); }, find, 13},
      {"find, KW.USR missing", [](StoreFixture& f) { f.Remove("KW.USR"); }, find, 5},
      {"find, no memory",
       [](StoreFixture& f) { f.dos.SetLargestFreeBlock(kIndexBufferLength - 1); }, find, 8},
      {"find, index read", [](StoreFixture& f) { f.dos.FailReadNumber("KW.IDX", 1); }, find, 13},
      {"find, record read", [](StoreFixture& f) { f.dos.FailReadNumber("KW.USR", 1); }, find, 6},
      {"create, KW.USR missing", [](StoreFixture& f) { f.Remove("KW.USR"); }, create, 5},
      {"create, KW.IDX missing", [](StoreFixture& f) { f.Remove("KW.IDX"); }, create, 13},
      {"create, record write", [](StoreFixture& f) { f.dos.FailWriteNumber("KW.USR", 1); }, create,
       7},
      {"create, key write", [](StoreFixture& f) { f.dos.FailWriteNumber("KW.IDX", 1); }, create, 7},
      {"read, KW.USR missing", [](StoreFixture& f) { f.Remove("KW.USR"); }, read, 5},
      {"read, record read", [](StoreFixture& f) { f.dos.FailReadNumber("KW.USR", 1); }, read, 6},
      {"write, KW.USR missing", [](StoreFixture& f) { f.Remove("KW.USR"); }, write, 5},
      {"write, record write", [](StoreFixture& f) { f.dos.FailWriteNumber("KW.USR", 1); }, write,
       7},
  };
  for (const Case& c : cases) {
    StoreFixture f;
    f.WriteDoorUsers({Named("KARI")});
    c.arrange(f);
    // Taken after the arranging, so a file that was removed must still be absent at the end.
    const bool hadUsers = f.Exists("KW.USR");
    const bool hadIndex = f.Exists("KW.IDX");
    EXPECT_EQ(ExitCodeOf([&] { c.act(f.files); }), c.code) << c.what;
    EXPECT_EQ(f.Exists("KW.USR"), hadUsers) << c.what << ": nothing is created";
    EXPECT_EQ(f.Exists("KW.IDX"), hadIndex) << c.what << ": nothing is created";
  }
}

TEST_F(DoorUsersTest, AWriteTheCloseReportsLostIsSeven) {
  f_.WriteDoorUsers({Named("KARI")});
  storetest::LateWriteFaultDos faulty(f_.dos);
  DoorFiles files(faulty, f_.pause);
  DoorUser user;
  EXPECT_EQ(FindDoorUser(files, "KARI"), 0);
  ReadDoorUser(files, 0, user);
  EXPECT_EQ(ExitCodeOf([&] { WriteDoorUser(files, 0, user); }), 7);
  // KW.USR is closed before the key is written, so a lost append ends the create without leaving a
  // key for a record that is not there.
  EXPECT_EQ(ExitCodeOf([&] { CreateDoorUser(files, "PER", user); }), 7);
}

// A key one caller in eight shares, over two chunks of the index: the
// records of each chunk's matches come in one read.
TEST_F(DoorUsersTest, ASharedKeyCostsOneReadAChunk) {
  std::vector<DoorUser> users;
  for (int n = 0; n < 10010; ++n) {
    // The index is searched in blocks of 20000 bytes, 10000 keys of two bytes. Records 0 to 9999
    // fall in the first chunk and 10000 to 10009 in the second, where 10000 and 10008 are the
    // multiples of 8.
    users.push_back(Named(n % 8 == 0 ? "OLA NORDMANN " + std::to_string(n)
                                     : "PER HANSEN " + std::to_string(n)));
  }
  f_.WriteDoorUserFile(users);
  f_.WriteIndex("KW.IDX", [&] {
    std::vector<NameKey> keys;
    for (const DoorUser& user : users) keys.push_back(ComputeNameKey(user.userName));
    return keys;
  }());
  // The first chunk has 1250 candidates and none is the wanted name; the second holds the match.
  // One read each makes two.
  EXPECT_EQ(FindDoorUser(f_.files, "Ola Nordmann 10008"), 10008);
  EXPECT_EQ(f_.dos.ReadCount("KW.USR"), 2);
  EXPECT_EQ(FindDoorUser(f_.files, "Ola Nordmann 8"), 8);
  EXPECT_EQ(f_.dos.ReadCount("KW.USR"), 3) << "the second chunk is not read";
}

// KW.IDX longer than KW.USR: a key past the end of KW.USR is no match, and
// the next record created takes that position's key.
TEST_F(DoorUsersTest, ALongerIndexNeverReadsPastTheUserFile) {
  f_.WriteDoorUserFile({Named("SYSOP"), Named("KARI")});
  f_.WriteIndex("KW.IDX", KeysOf({"SYSOP", "KARI", "PER HANSEN", "OLA NORDMANN"}));
  // Key 3 fits, but KW.USR has two records. The matcher gets an empty record, sees that 3 is not
  // below the count of 2 and answers no match; below the count it would exit with 6.
  EXPECT_EQ(FindDoorUser(f_.files, "OLA NORDMANN"), -1);
  EXPECT_EQ(f_.dos.ReadCount("KW.USR"), 0);

  DoorUser user;
  // The number comes from the record count, 2, not from the four keys, so the key of PER HANSEN at
  // position 2 is replaced.
  EXPECT_EQ(FindOrCreateDoorUser(f_.files, "OLA NORDMANN", user), 2);
  EXPECT_EQ(f_.ReadIndex("KW.IDX"), KeysOf({"SYSOP", "KARI", "OLA NORDMANN", "OLA NORDMANN"}));
  // Keys 2 and 3 are now equal; 3 still points past the end and is passed over.
  EXPECT_EQ(FindDoorUser(f_.files, "OLA NORDMANN"), 2);
  EXPECT_EQ(FindDoorUser(f_.files, "PER HANSEN"), -1);
}

// KW.IDX shorter than KW.USR (a create that ended between its two writes):
// the next create fills in the missing keys from the stored names first, so
// the new key lands at its own record's position.
TEST_F(DoorUsersTest, AShorterIndexIsRefilledSoItRealigns) {
  f_.WriteDoorUserFile({Named("SYSOP"), Named("KARI"), Named("PER HANSEN")});
  f_.WriteIndex("KW.IDX", KeysOf({"SYSOP"}));
  EXPECT_EQ(FindDoorUser(f_.files, "KARI"), -1) << "its key is missing";

  DoorUser user;
  // With 1 key for 3 records, keys 1 and 2 are computed from the stored names, then record 3 and
  // key 3 are written.
  EXPECT_EQ(CreateDoorUser(f_.files, "Ola Nordmann", user), 3);
  EXPECT_EQ(f_.ReadIndex("KW.IDX"), KeysOf({"SYSOP", "KARI", "PER HANSEN", "OLA NORDMANN"}));
  EXPECT_EQ(FindDoorUser(f_.files, "OLA NORDMANN"), 3);
  EXPECT_EQ(FindDoorUser(f_.files, "KARI"), 1);
  EXPECT_EQ(FindDoorUser(f_.files, "PER HANSEN"), 2);
}

TEST_F(DoorUsersTest, ARefillThatCannotReadEndsWithSix) {
  f_.WriteDoorUserFile({Named("SYSOP"), Named("KARI")});
  f_.WriteIndex("KW.IDX", {});
  f_.dos.FailReadNumber("KW.USR", 1);
  DoorUser user;
  EXPECT_EQ(ExitCodeOf([&] { CreateDoorUser(f_.files, "PER", user); }), 6);
  EXPECT_EQ(f_.ReadDoorUsers().size(), 2u) << "the refill comes before the append";
}

// Another node created the record after this one looked and found none:
// the create finds it under its hold, reads it and writes nothing, whether
// its key is there yet or not (that node between its two writes, or ended
// there).
TEST_F(DoorUsersTest, CreateUsesTheRecordAnotherNodeCreatedMeanwhile) {
  struct Case {
    const char* what;
    std::vector<const char*> keys;
  };
  // In the first case both files have two entries and the look finds the record at once. In the
  // second the refill supplies key 1 from the stored name, which is why both cases end with the
  // same index.
  const Case cases[] = {
      {"record and key", {"SYSOP", "OLA NORDMANN"}},
      {"record without its key", {"SYSOP"}},
  };
  for (const Case& c : cases) {
    StoreFixture f;
    f.WriteDoorUserFile({Named("SYSOP"), Named("OLA NORDMANN", 5)});
    f.WriteIndex("KW.IDX", KeysOf(c.keys));
    const std::string users = f.ReadFile("KW.USR");
    DoorUser user;
    EXPECT_EQ(CreateDoorUser(f.files, "Ola Nordmann", user), 1) << c.what;
    EXPECT_EQ(user, Named("OLA NORDMANN", 5)) << c.what;
    EXPECT_EQ(f.ReadFile("KW.USR"), users) << c.what;
    EXPECT_EQ(f.ReadIndex("KW.IDX"), KeysOf({"SYSOP", "OLA NORDMANN"})) << c.what;
    EXPECT_EQ(f.dos.OpenModes("KW.IDX"), std::vector<uint8_t>{0x12}) << c.what;
    EXPECT_EQ(f.dos.OpenModes("KW.USR"), std::vector<uint8_t>{0x12}) << c.what;
  }
}

// Between this node's find and its create, another node runs the whole of
// FindOrCreateDoorUser for the same new caller.
class CreateBetweenFindAndCreate final : public platform::DosWrapper {
 public:
  CreateBetweenFindAndCreate(platform::Dos& target, StoreFixture& f) : DosWrapper(target), f_(f) {}
  // CreateDoorUser starts by opening KW.IDX exclusively, so that open marks the point after the
  // find gave -1 and before anything is held. The other node's whole run takes place there, and
  // only then does this node's open go through.
  platform::DosResult<platform::FileHandle> Open(std::string_view path, uint8_t mode) override {
    if (!done_ && path == "KW.IDX" && mode == platform::omReadWriteDenyAll) {
      done_ = true;
      // Built on the wrapped target, so the other node's own opens do not come back through this
      // hook.
      DoorFiles otherNode(target(), f_.pause);
      DoorUser other;
      otherNumber = FindOrCreateDoorUser(otherNode, "OLA NORDMANN", other);
    }
    return target().Open(path, mode);
  }
  // Stays -1 until the other node has run, so the test can tell that the race took place.
  int32_t otherNumber = -1;

 private:
  StoreFixture& f_;
  bool done_ = false;
};

TEST_F(DoorUsersTest, TwoNodesMeetingANewCallerLeaveOneRecordAndOneKey) {
  f_.WriteDoorUsers({Named("SYSOP")});
  CreateBetweenFindAndCreate racing(f_.dos, f_);
  DoorFiles files(racing, f_.pause);
  DoorUser user;
  // The find gives -1, the other node appends record 1, and the create's second look returns that
  // record instead of appending record 2.
  EXPECT_EQ(FindOrCreateDoorUser(files, "Ola Nordmann", user), 1);
  EXPECT_EQ(racing.otherNumber, 1);
  EXPECT_EQ(user, NewDoorUser("Ola Nordmann"));
  EXPECT_EQ(f_.ReadDoorUsers().size(), 2u);
  EXPECT_EQ(f_.ReadIndex("KW.IDX"), KeysOf({"SYSOP", "OLA NORDMANN"}));
}

// Another node holding a file is a second process: real files, real locks.
class DoorUsersBesideANodeTest : public ::testing::Test {
 protected:
  StoreFixture f_{testsupport::fbRealFiles};
};

// The same with real locks: another node holds KW.IDX while it creates the
// record; this node's create waits for it and then finds that record.
TEST_F(DoorUsersBesideANodeTest, ACreateWaitsForTheOtherNodesCreateAndFindsItsRecord) {
  f_.WriteDoorUsers({Named("SYSOP")});
  EXPECT_EQ(FindDoorUser(f_.files, "Ola Nordmann"), -1);
  storetest::OtherNode other(f_.Path("KW.IDX"), platform::omReadWriteDenyAll);
  ASSERT_TRUE(other.held());
  // The record and its key are in place before the lock is released, so the waiting create cannot
  // get in between and see the old files.
  storetest::AtRefusal creating(f_.dos, 3, [&] {
    f_.WriteDoorUsers({Named("SYSOP"), Named("OLA NORDMANN", 5)});
    other.Release();
  });
  DoorFiles files(creating, f_.pause);
  DoorUser user;
  EXPECT_EQ(CreateDoorUser(files, "Ola Nordmann", user), 1);
  EXPECT_EQ(user.upgradePoints, 5);
  EXPECT_EQ(f_.ReadDoorUsers().size(), 2u);
  EXPECT_EQ(f_.ReadIndex("KW.IDX"), KeysOf({"SYSOP", "OLA NORDMANN"}));
}

}  // namespace
}  // namespace kw
