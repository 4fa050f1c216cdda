#include "tools/report/door_user_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cp865.h"
#include "common/name_key.h"
#include "door/store/door_users.h"
#include "testsupport/door/engine/door_test_fixture.h"

namespace kw::report {
namespace {

using doortest::DoorTestFixture;

// Each record's upgradePoints is its number, so a find shows which it took.
std::vector<DoorUser> Numbered(const std::vector<std::string>& names) {
  std::vector<DoorUser> users;
  for (const std::string& name : names) {
    users.push_back(NewDoorUser(name));
    users.back().upgradePoints = static_cast<int32_t>(users.size()) - 1;
  }
  return users;
}

std::string Key(NameKey key) {
  return std::string{static_cast<char>(key & 0xFF), static_cast<char>(key >> 8)};
}

// What the door's own FindOrCreateDoorUser gives, without creating.
DoorUser AsTheDoorFinds(DoorTestFixture& f, const std::string& name) {
  const int32_t number = FindDoorUser(f.context.files, name);
  if (number < 0) return NewDoorUser(name);
  DoorUser user;
  ReadDoorUser(f.context.files, number, user);
  return user;
}

TEST(DoorUserLookup, FindsWhatFindDoorUserFinds) {
  DoorTestFixture f;
  std::vector<std::string> names = {"Ola", "Kari", "OLA", "Per", "Bo"};
  for (int n = 0; n < 10000; ++n) names.push_back("Filler");
  names.push_back("Bo");    // 10005: a later chunk, so record 4 wins
  names.push_back("Kari");  // 10006: also a later chunk
  std::vector<DoorUser> users = Numbered(names);
  users[2].isFrozen = true;
  users[2].frozenUntil = "270101";
  users[2].followsRules = false;
  users[2].immunityUntil = "9612";
  users[2].firstComment = 3;
  users[2].isAdministrator = true;
  f.WriteDoorUsers(users);
  // Per's key is wrong in KW.IDX, and a key past the end of KW.USR is
  // Nina's.
  std::string index = f.ReadFile("KW.IDX");
  index.replace(3 * 2, 2, Key(ComputeNameKey("XYZ")));
  index += Key(ComputeNameKey("NINA"));
  f.WriteFile("KW.IDX", index);

  DoorUserLookup lookup;
  lookup.Read(f.context.files);
  EXPECT_EQ(lookup.recordCount(), 10007);
  for (const std::string name : {"ola", "Kari", "Per", "Nina", "Bo", "Filler", "Nobody"}) {
    EXPECT_EQ(lookup.Find(name), AsTheDoorFinds(f, name)) << name;
  }
  EXPECT_EQ(lookup.Find("Ola").upgradePoints, 2);
  EXPECT_EQ(lookup.Find("Bo").upgradePoints, 4);
  EXPECT_EQ(lookup.Find("Filler").upgradePoints, 9999);  // the last in the first chunk
}

TEST(DoorUserLookup, FindsEveryNameInAnyOrder) {
  // Long names that differ only in the middle, the first 70 again from 230
  // on; record 151 has record 150's name but a wrong key, so only 150 can be
  // found.
  DoorTestFixture f;
  std::vector<std::string> names;
  for (int n = 0; n < 300; ++n) {
    names.push_back("Kari Berit " + std::to_string(1000 + n % 230) + " Nordmann Olsen");
  }
  names[151] = names[150];
  f.WriteDoorUsers(Numbered(names));
  std::string index = f.ReadFile("KW.IDX");
  index.replace(151 * 2, 2, Key(ComputeNameKey("XYZ")));
  f.WriteFile("KW.IDX", index);

  DoorUserLookup lookup;
  lookup.Read(f.context.files);
  std::vector<std::string> asked(names.rbegin(), names.rend());
  asked.insert(asked.end(), names.begin(), names.end());  // each after the one before it
  asked.push_back("Kari Berit 1000 Nordmann Olse");
  for (const std::string& name : asked) {
    EXPECT_EQ(lookup.Find(name), AsTheDoorFinds(f, name)) << name;
  }
  EXPECT_EQ(lookup.Find(names[149]).upgradePoints, 149);
  EXPECT_EQ(lookup.Find(names[150]).upgradePoints, 150);  // after 149, and 151 comes next
  EXPECT_EQ(lookup.Find(names[150]).upgradePoints, 150);
  EXPECT_EQ(lookup.Find(names[5]).upgradePoints, 235);  // again at 235, in the same chunk
}

TEST(DoorUserLookup, TellsApartTheNamesOfOneKeyAcrossChunks) {
  // Seven names of one key, each again and again, past the first chunk; an
  // eighth only in the second chunk.
  DoorTestFixture f;
  std::vector<std::string> names;
  for (int n = 0; n < 10010; ++n) names.push_back("Ola Nordmann " + std::to_string(n % 7));
  names.push_back("Ola Nordmann 7");
  f.WriteDoorUsers(Numbered(names));
  DoorUserLookup lookup;
  lookup.Read(f.context.files);
  for (int n = 0; n <= 8; ++n) {
    const std::string name = "ola nordmann " + std::to_string(n);
    EXPECT_EQ(lookup.Find(name), AsTheDoorFinds(f, name)) << name;
  }
  EXPECT_EQ(lookup.Find("Ola Nordmann 3").upgradePoints, 9999);  // the last in the first chunk
  EXPECT_EQ(lookup.Find("Ola Nordmann 7").upgradePoints, 10010);
}

TEST(DoorUserLookup, CutsAndFoldsTheNameAsTheDoorDoes) {
  DoorTestFixture f;
  const std::string longName = Utf8ToCp865("Bjørn Bjørnsen av Bjørnstad og Ås");
  f.WriteDoorUsers(Numbered({"x", longName}));
  DoorUserLookup lookup;
  lookup.Read(f.context.files);
  EXPECT_EQ(lookup.Find(Utf8ToCp865("bjØrn BJØRNSEN AV BJØRNSTAD OG ÅS OG MER")).upgradePoints, 1);
}

TEST(DoorUserLookup, KeepsEveryNameOfABoardOfLongNames) {
  // Names at their full length take more room than the lookup first makes.
  DoorTestFixture f;
  std::vector<std::string> names;
  for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string(29, c) + "-" + c);
  f.WriteDoorUsers(Numbered(names));
  DoorUserLookup lookup;
  lookup.Read(f.context.files);
  for (size_t n = 0; n < names.size(); ++n) {
    EXPECT_EQ(lookup.Find(names[n]).upgradePoints, static_cast<int32_t>(n)) << names[n];
  }
}

TEST(DoorUserLookup, EmptyFilesFindNothing) {
  DoorTestFixture f;
  f.WriteEmptyDoorFiles();
  DoorUserLookup lookup;
  lookup.Read(f.context.files);
  EXPECT_EQ(lookup.Find("Ola"), NewDoorUser("Ola"));
}

}  // namespace
}  // namespace kw::report
