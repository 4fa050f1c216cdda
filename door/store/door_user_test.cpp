/*
 * Checks the layout of one KW.USR record in both directions. The expected bytes are spelled out as
 * literals rather than taken from the encoder, so an offset or byte order that changes in encoder
 * and decoder alike still shows. Other cases cover the values of a new user, the folding and
 * cutting of names, and how decoding bounds a length byte larger than its field.
 */
#include "door/store/door_user.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/door/store/store_test_support.h"

namespace kw {
namespace {

using storetest::Bytes;

// Built from a count because a literal of zero bytes turned into a std::string would end at the
// first of them.
std::string Zeros(size_t n) { return std::string(n, '\0'); }

// A text of the wrong size fails the check, but the copy still stops at the shorter of the two and
// the rest of the record stays zero.
DoorUserBytes FromString(const std::string& bytes) {
  DoorUserBytes record{};
  EXPECT_EQ(bytes.size(), record.size());
  std::copy_n(bytes.begin(), std::min(bytes.size(), record.size()), record.begin());
  return record;
}

TEST(DoorUserTest, RecordLengthIs96) {
  static_assert(kDoorUserRecordLength == 96);
  EXPECT_EQ(sizeof(DoorUserBytes), 96u);
}

TEST(DoorUserTest, EncodingOutput) {
  DoorUser user;
  user.userName = "OLA NORDMANN";
  user.isAdministrator = true;
  user.followsRules = false;
  user.immunityUntil = "961231";
  user.isFrozen = true;
  user.frozenUntil = "970101";
  // Four different bytes make the order visible: the low byte 04 comes first on disk. The -2 below
  // is stored as FE FF FF FF.
  user.firstComment = 0x01020304;
  user.upgradePoints = -2;
  // First and last of the 40 reserved bytes, at 0x38 and 0x5F, to mark both ends of the field.
  user.reserved[0] = 0xAA;
  user.reserved[39] = 0x55;

  // clang-format off
  const std::string expected = std::string("\x0C" "OLA NORDMANN") + Zeros(18)  // 0x00
                               + "\x01"                                        // 0x1F
                               + Zeros(1)                                      // 0x20
                               + "\x06" "961231"                               // 0x21
                               + "\x01"                                        // 0x28
                               + "\x06" "970101"                               // 0x29
                               + "\x04\x03\x02\x01"                            // 0x30
                               + "\xFE\xFF\xFF\xFF"                            // 0x34
                               + "\xAA" + Zeros(38) + "\x55";                  // 0x38
  // clang-format on
  EXPECT_EQ(Bytes(EncodeDoorUser(user)), expected);
  EXPECT_EQ(DecodeDoorUser(FromString(expected)), user);
}

TEST(DoorUserTest, CreationValuesByteForByte) {
  const DoorUser user = NewDoorUser("Ola Nordmann");
  // clang-format off
  const std::string expected = std::string("\x0C" "OLA NORDMANN") + Zeros(18)  // userName
                               + Zeros(1)                                      // isAdministrator
                               + "\x01"                                        // followsRules
                               + "\x06" "000000"                               // immunityUntil
                               + Zeros(1)                                      // isFrozen
                               + "\x06" "000000"                               // frozenUntil
                               + "\xFF\xFF\xFF\xFF"                            // firstComment -1
                               + Zeros(4)                                      // upgradePoints
                               + Zeros(40);                                    // reserved
  // clang-format on
  EXPECT_EQ(Bytes(EncodeDoorUser(user)), expected);
}

TEST(DoorUserTest, NewNamesAreFoldedAndCutTo30) {
  struct Case {
    const char* name;
    const char* stored;
  };
  const Case cases[] = {
      {"ola nordmann", "OLA NORDMANN"},
      {"s\x9Bren \x82lise", "S\x9DREN \x90LISE"},  // ø→Ø, é→É
      {"ANNE-MARIE LARSEN OG KARI NORDMANN", "ANNE-MARIE LARSEN OG KARI NORD"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NewDoorUser(c.name).userName, c.stored) << c.name;
}

TEST(DoorUserTest, DecodingTakesWhatIsStoredWithoutReadingPastAField) {
  DoorUserBytes record = EncodeDoorUser(NewDoorUser("KARI"));
  // 200 exceeds the capacity of 30, so decoding must stop at 0x1E; reading on would take in the 2
  // set at 0x1F.
  record[0x00] = 200;  // a damaged length byte
  for (size_t k = 1; k <= 30; ++k) record[k] = 'A';
  record[0x1F] = 2;  // any non-zero byte is true
  record[0x21] = 9;
  const DoorUser user = DecodeDoorUser(record);
  EXPECT_EQ(user.userName, std::string(30, 'A'));
  EXPECT_TRUE(user.isAdministrator);
  EXPECT_EQ(user.immunityUntil, "000000") << "cut to its capacity of 6";
  EXPECT_EQ(DoorUserNameIn(record), user.userName) << "the name in place, read the same way";
  record[0x00] = 3;
  EXPECT_EQ(DoorUserNameIn(record), "AAA");
}

TEST(DoorUserTest, BytesPastATextsLengthAreWrittenAsZero) {
  DoorUserBytes record{};
  // The filler exposes a byte the encoder leaves alone: 1 length byte, 4 letters and 26 zeros must
  // cover the 31 bytes of the name field.
  record.fill(0xEE);
  EncodeDoorUser(NewDoorUser("KARI"), record);
  EXPECT_EQ(Bytes(record).substr(0, 31), std::string("\x04KARI") + Zeros(26));
}

}  // namespace
}  // namespace kw
