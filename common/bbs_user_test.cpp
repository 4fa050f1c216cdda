/*
 * Pins the user record's byte layout. The fixture fills a record with a known pattern, each test
 * writes through setters or raw bytes, and most then compare results with hand-written values.
 * ExpectOthersUnchanged walks all 1024 bytes, so a setter that writes to a wrong offset or spills
 * into a neighbour fails even when its own getter reads the value back.
 */
#include "common/bbs_user.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace kw {
namespace {

// The sum wraps at 256, and as 7 is odd a value returns only after 256 offsets. Neighbouring bytes
// therefore differ, which exposes a read or write that is off by one. Offset 0 holds 3, offset 1
// holds 10 and offset 37 holds 262 - 256 = 6.
uint8_t Pattern(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }

class BbsUserTest : public testing::Test {
 protected:
  BbsUserTest() {
    for (size_t i = 0; i < BbsUser::kRecordLength; ++i) user.bytes()[i] = Pattern(i);
  }

  // Every byte not in `changed` still holds the fill pattern.
  void ExpectOthersUnchanged(const std::map<size_t, uint8_t>& changed) const {
    // An offset in the map must hold the mapped value and any other offset its fill, so the caller
    // lists every byte it expects to differ.
    for (size_t i = 0; i < BbsUser::kRecordLength; ++i) {
      const auto it = changed.find(i);
      const uint8_t expected = it == changed.end() ? Pattern(i) : it->second;
      EXPECT_EQ(user.bytes()[i], expected) << "offset 0x" << std::hex << i;
    }
  }

  BbsUser user;
};

TEST_F(BbsUserTest, GoldenBytes) {
  user.setUserName("AB");
  user.setAddressLength(0x3E);
  user.setCallDate1({0x11, 0x22, 0x33});
  user.setCallDate2({0x44, 0x55, 0x66});
  // The two bytes differ so that their order shows: B2 goes to 0x0BC and A1 to 0x0BD.
  user.setResumeFlag(0xA1B2);
  // As 16 bits -2 is 0xFFFE, stored as FE FF.
  user.setBbsTimeLimit(-2);
  user.setFileTimeLimit(0x1234);
  user.setLogins(0x01020304);
  user.setFilesUploaded(0x05060708);
  user.setFilesDownloaded(0x090A0B0C);
  user.setMessagesWritten(0x0D0E0F10);
  user.setMessagesRead(0x11121314);
  user.setMessagesDumped(0x15161718);
  user.setMinutesUsed(0x191A1B1C);
  user.setBytesDownloaded(-1);
  // INT32_MIN is 0x80000000, so only the highest byte, at 0x102, is non-zero.
  user.setBytesUploaded(INT32_MIN);
  user.setAnsiEnabled(0xAE);
  user.setLanguageCode('N');
  user.setAccessFlags(0x5C);

  std::map<size_t, uint8_t> golden = {
      {0x000, 2},    {0x001, 'A'},  {0x002, 'B'},  {0x03E, 0x3E}, {0x0A7, 0x11}, {0x0A8, 0x22},
      {0x0A9, 0x33}, {0x0AA, 0x44}, {0x0AB, 0x55}, {0x0AC, 0x66}, {0x0BC, 0xB2}, {0x0BD, 0xA1},
      {0x0BF, 0xFE}, {0x0C0, 0xFF}, {0x0C5, 0x34}, {0x0C6, 0x12}, {0x0C7, 0x04}, {0x0C8, 0x03},
      {0x0C9, 0x02}, {0x0CA, 0x01}, {0x0CF, 0x08}, {0x0D0, 0x07}, {0x0D1, 0x06}, {0x0D2, 0x05},
      {0x0D7, 0x0C}, {0x0D8, 0x0B}, {0x0D9, 0x0A}, {0x0DA, 0x09}, {0x0DF, 0x10}, {0x0E0, 0x0F},
      {0x0E1, 0x0E}, {0x0E2, 0x0D}, {0x0E7, 0x14}, {0x0E8, 0x13}, {0x0E9, 0x12}, {0x0EA, 0x11},
      {0x0EB, 0x18}, {0x0EC, 0x17}, {0x0ED, 0x16}, {0x0EE, 0x15}, {0x0EF, 0x1C}, {0x0F0, 0x1B},
      {0x0F1, 0x1A}, {0x0F2, 0x19}, {0x0F7, 0xFF}, {0x0F8, 0xFF}, {0x0F9, 0xFF}, {0x0FA, 0xFF},
      {0x0FF, 0x00}, {0x100, 0x00}, {0x101, 0x00}, {0x102, 0x80}, {0x10C, 0xAE}, {0x118, 'N'},
      {0x15C, 0x5C},
  };
  // The name's characters past its length, up to 30, are cleared.
  for (size_t i = 3; i <= BbsUser::kUserNameCapacity; ++i) golden[i] = 0;
  // Checks the raw bytes before the getters below, since a setter and getter sharing one wrong
  // offset would still agree with each other.
  ExpectOthersUnchanged(golden);

  EXPECT_EQ(user.userName(), "AB");
  EXPECT_EQ(user.addressLength(), 0x3E);
  EXPECT_EQ(user.callDate1(), (std::array<uint8_t, 3>{0x11, 0x22, 0x33}));
  EXPECT_EQ(user.callDate2(), (std::array<uint8_t, 3>{0x44, 0x55, 0x66}));
  EXPECT_EQ(user.resumeFlag(), 0xA1B2);
  EXPECT_EQ(user.bbsTimeLimit(), -2);
  EXPECT_EQ(user.fileTimeLimit(), 0x1234);
  EXPECT_EQ(user.logins(), 0x01020304);
  EXPECT_EQ(user.filesUploaded(), 0x05060708);
  EXPECT_EQ(user.filesDownloaded(), 0x090A0B0C);
  EXPECT_EQ(user.messagesWritten(), 0x0D0E0F10);
  EXPECT_EQ(user.messagesRead(), 0x11121314);
  EXPECT_EQ(user.messagesDumped(), 0x15161718);
  EXPECT_EQ(user.minutesUsed(), 0x191A1B1C);
  EXPECT_EQ(user.bytesDownloaded(), -1);
  EXPECT_EQ(user.bytesUploaded(), INT32_MIN);
  EXPECT_EQ(user.ansiEnabled(), 0xAE);
  EXPECT_EQ(user.languageCode(), 'N');
  EXPECT_EQ(user.accessFlags(), 0x5C);
}

TEST_F(BbsUserTest, FreshRecordIsAllZero) {
  const BbsUser fresh;
  for (const uint8_t b : fresh.bytes()) EXPECT_EQ(b, 0);
  EXPECT_EQ(fresh.userName(), "");
}

TEST_F(BbsUserTest, CountersReadTheStoredBytes) {
  // Lowest byte first, so these read as 0x12345678. The bytes are placed by hand to test decoding
  // without the encoder.
  const uint8_t stored[] = {0x78, 0x56, 0x34, 0x12};
  for (size_t i = 0; i < 4; ++i) user.bytes()[BbsUser::kBytesUploaded + i] = stored[i];
  EXPECT_EQ(user.bytesUploaded(), 0x12345678);
  user.bytes()[BbsUser::kBbsTimeLimit] = 0x00;
  // 0x8000 has just the sign bit set and must come back as -32768, not 32768.
  user.bytes()[BbsUser::kBbsTimeLimit + 1] = 0x80;
  EXPECT_EQ(user.bbsTimeLimit(), INT16_MIN);
}

TEST_F(BbsUserTest, FlagsChangeOnlyTheirBit) {
  // 0x81 sets two bits that AccessFlag has no name for. With afSysop the byte starts as 0xA1, and
  // it must be 0xA1 again at the end.
  user.setAccessFlags(afSysop | 0x81);
  user.SetFlag(afDownload, true);
  user.SetFlag(afOpen, true);
  EXPECT_EQ(user.accessFlags(), 0x81 | afSysop | afDownload | afOpen);
  EXPECT_TRUE(user.HasFlag(afDownload));
  user.SetFlag(afDownload, false);
  user.SetFlag(afOpen, false);
  // The second clearing must change nothing; code that toggled the bit would switch it on again
  // here.
  user.SetFlag(afOpen, false);
  EXPECT_EQ(user.accessFlags(), 0x81 | afSysop);
  EXPECT_FALSE(user.HasFlag(afDownload));
  EXPECT_TRUE(user.HasFlag(afSysop));
  ExpectOthersUnchanged({{BbsUser::kAccessFlags, 0x81 | afSysop}});
}

TEST_F(BbsUserTest, LongStoredNameReadsWhole) {
  const struct {
    uint8_t lengthByte;
    size_t expectedLength;
  } cases[] = {{30, 30}, {31, 31}, {45, 45}, {61, 61}, {62, 61}, {255, 61}};
  for (const auto& c : cases) {
    // Only the length byte changes. The characters are still the fill from offset 1 on, hence
    // Pattern(i + 1) below, and lengths 62 and 255 stop at 61.
    user.bytes()[0] = c.lengthByte;
    const Text name = user.userName();
    ASSERT_EQ(name.size(), c.expectedLength) << int{c.lengthByte};
    for (size_t i = 0; i < name.size(); ++i) {
      EXPECT_EQ(static_cast<uint8_t>(name[i]), Pattern(i + 1)) << i;
    }
  }
}

TEST_F(BbsUserTest, SetUserNameKeepsTheFieldPastThirty) {
  user.setUserName(std::string(40, 'X'));  // cut to 30
  std::map<size_t, uint8_t> changed = {{0, 30}};
  for (size_t i = 1; i <= 30; ++i) changed[i] = 'X';
  ExpectOthersUnchanged(changed);
  EXPECT_EQ(user.userName(), std::string(30, 'X'));

  // A shorter name over a longer one: the X characters left at 4 to 30 must become zero.
  user.setUserName("OLA");
  changed = {{0, 3}, {1, 'O'}, {2, 'L'}, {3, 'A'}};
  for (size_t i = 4; i <= 30; ++i) changed[i] = 0;
  ExpectOthersUnchanged(changed);

  user.setUserName("");
  EXPECT_EQ(user.userName(), "");
  EXPECT_EQ(user.bytes()[1], 0);
  // Character 31 lies past what setUserName writes, so it still holds its fill after three writes.
  EXPECT_EQ(user.bytes()[31], Pattern(31));
}

TEST_F(BbsUserTest, CopiesKeepEveryByte) {
  BbsUser copy = user;
  copy.setLogins(5);
  // The filled counter reads as 0x89827B74, so 5 is sure to differ, and the original shows that it
  // doesn't share its bytes with the copy.
  EXPECT_NE(copy.logins(), user.logins());
  copy.setLogins(user.logins());
  for (size_t i = 0; i < BbsUser::kRecordLength; ++i) EXPECT_EQ(copy.bytes()[i], user.bytes()[i]);
}

}  // namespace
}  // namespace kw
