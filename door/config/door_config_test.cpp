/*
 * Checks the configuration record byte by byte, then the loading and saving of KW.CFG. Golden
 * builds the expected bytes from literal offsets, not from config_layout, so a wrong constant
 * there cannot hide by being used on both sides. EveryFieldSet and EveryFieldSetBytes give the
 * same configuration as an object and as bytes, so a value changed in one must be changed in the
 * other. The file tests use StoreFixture, whose dos can refuse opens, fail a write and count
 * creations.
 */
#include "door/config/door_config.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "door/store/door_file.h"
#include "testsupport/door/store/store_test_support.h"

namespace kw {
namespace {

using storetest::Bytes;
using storetest::ExitCodeOf;
using storetest::StoreFixture;

// The expected record, built at the offsets as numbers.
class Golden {
 public:
  Golden() : bytes_(917, '\0') {}
  // Replaces as many bytes as it puts, so the length stays 917 as long as offset + size does not
  // pass the end; beyond that the string would grow.
  void Put(size_t offset, const std::string& bytes) { bytes_.replace(offset, bytes.size(), bytes); }
  // Writes the length byte and the characters but no padding. The rest of the field stays zero
  // only because the constructor made it so.
  void Text(size_t offset, const std::string& text) {
    Put(offset, static_cast<char>(text.size()) + text);
  }
  // Low byte first: -3 is 0xFFFD and gives FD FF. The unsigned copy keeps the sign out of the
  // shift.
  void Word(size_t offset, int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    Put(offset, {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)});
  }
  void Fill(size_t offset, size_t length, char c) { Put(offset, std::string(length, c)); }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A shorter string leaves the rest of the record zero, and a longer one is cut at 917 bytes.
ConfigBytes FromString(const std::string& bytes) {
  ConfigBytes record{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), record.size()), record.begin());
  return record;
}

// A configuration with a different value in every field. The rules values are
// set by their names, not through kRulesValues, so the golden bytes check
// that table too: that each of its members is stored at its offset.
DoorConfig EveryFieldSet() {
  DoorConfig c;
  c.bbsName = "KBS";
  c.reserved1.fill(0x11);
  c.mbbsDirectory = "D:\\MBBS\\MAIN\\";
  c.hardwareFlowSetting = "N";
  // The texts fit their capacities, or the round trip could not compare equal: n % 10 is one
  // character (node 10 gives "0"), 100 + n is three, and n is at most two.
  for (int n = 1; n <= 30; ++n) {
    c.nodeComPort[n] = std::string(1, static_cast<char>('0' + n % 10));
    c.nodeBaseAddress[n] = std::to_string(100 + n);
    c.nodeIrq[n] = std::to_string(n);
  }
  c.nodeCount = 30;
  c.reserved2.fill(0x22);
  c.autoAccess = true;
  // Off between switches that are on, so a shift by one byte would show.
  c.resumeRequired = false;
  c.firstDayDownloads = true;
  c.addressRequired = true;
  // Two different bytes, so a swapped byte order would show.
  c.minUploadKb = 0x0102;
  c.minMessagesWritten = -3;
  c.minMessagesReadDumped = 500;
  c.reserved3.fill(0x33);
  c.pointsPerUploadedFile = 5;
  c.pointsPer10UploadedKb = -2;
  c.pointsPerDownloadedFile = 3;
  c.pointsPer10DownloadedKb = 7;
  c.pointsPerMessageWritten = 11;
  c.pointsPer100MessagesRead = 13;
  c.pointsPer100MessagesDumped = 17;
  c.pointsPer10Logons = 19;
  c.pointsPer60MinutesOnline = 23;
  c.pointsMoreDownloadsThanMessages = -50;
  c.reserved4.fill(0x44);
  c.downloadAccessPoints = RuleNotUsed;
  c.openAccessPoints = 1500;
  c.reserved5.fill(0x55);
  const int16_t bbsMinutes[] = {30, 45, 60, 90};
  const int16_t bbsPoints[] = {0, 100, 200, 500};
  const int16_t fileMinutes[] = {10, 20, 30, RuleNotUsed};
  const int16_t filePoints[] = {-5, 50, 150, 32767};
  // The plain arrays start at 0 and the tables at 1, hence s - 1.
  for (int s = 1; s <= 4; ++s) {
    c.bbsTimeMinutes[s] = bbsMinutes[s - 1];
    c.bbsTimePoints[s] = bbsPoints[s - 1];
    c.fileTimeMinutes[s] = fileMinutes[s - 1];
    c.fileTimePoints[s] = filePoints[s - 1];
  }
  c.reserved6.fill(0x66);
  c.reserved7.fill(0x77);
  return c;
}

std::string EveryFieldSetBytes() {
  Golden g;
  g.Text(0, "KBS");
  g.Fill(17, 17, 0x11);
  g.Text(34, "D:\\MBBS\\MAIN\\");
  g.Text(99, "N");
  // Node n follows n - 1 entries of 2, 4 or 3 bytes, each a length byte plus the capacity. The
  // last nodeIrq entry starts at 281 + 3 * 29 = 368 and ends just before nodeCount at 371.
  for (size_t n = 1; n <= 30; ++n) {
    g.Text(101 + 2 * (n - 1), std::string(1, static_cast<char>('0' + n % 10)));
    g.Text(161 + 4 * (n - 1), std::to_string(100 + n));
    g.Text(281 + 3 * (n - 1), std::to_string(n));
  }
  g.Put(371, "\x1E");
  g.Fill(372, 199, 0x22);
  // The length 4 is needed because the literal holds a zero byte, where the string would otherwise
  // end.
  g.Put(571, std::string("\x01\x00\x01\x01", 4));
  g.Word(575, 0x0102);
  g.Word(577, -3);
  g.Word(579, 500);
  g.Fill(581, 20, 0x33);
  const int16_t weights[] = {5, -2, 3, 7, 11, 13, 17, 19, 23, -50};
  for (size_t i = 0; i < 10; ++i) g.Word(601 + 2 * i, weights[i]);
  g.Fill(621, 20, 0x44);
  g.Word(641, -10000);
  g.Word(643, 1500);
  g.Fill(645, 20, 0x55);
  const int16_t tables[] = {30, 45, 60, 90, 0, 100, 200, 500};
  // The four minutes come first and then the four points, which start at 665 + 2 * 4 = 673.
  for (size_t i = 0; i < 8; ++i) g.Word(665 + 2 * i, tables[i]);
  g.Fill(681, 20, 0x66);
  const int16_t fileTables[] = {10, 20, 30, -10000, -5, 50, 150, 32767};
  for (size_t i = 0; i < 8; ++i) g.Word(701 + 2 * i, fileTables[i]);
  g.Fill(717, 200, 0x77);
  return g.bytes();
}

TEST(DoorConfigRecordTest, RecordLengthIs917) {
  static_assert(kConfigRecordLength == 917);
  static_assert(RuleNotUsed == -10000);
  // The store has its own idea of this file's record length, and the two must agree.
  EXPECT_EQ(RecordLength(dfConfig), kConfigRecordLength);
}

TEST(DoorConfigRecordTest, EncodingOutput) {
  // Each direction is held against fixed bytes, because a round trip alone would pass if both made
  // the same mistake.
  EXPECT_EQ(Bytes(EncodeConfig(EveryFieldSet())), EveryFieldSetBytes());
  EXPECT_EQ(DecodeConfig(FromString(EveryFieldSetBytes())), EveryFieldSet());
}

TEST(DoorConfigRecordTest, Defaults) {
  // Starts from a fully set configuration, so a field that SetConfigDefaults left alone would show
  // up as a byte that should be zero.
  DoorConfig config = EveryFieldSet();
  SetConfigDefaults(config);
  Golden g;
  g.Text(34, "C:\\BBS\\MAIN\\");
  g.Text(99, "Y");
  for (size_t n = 1; n <= 30; ++n) {
    g.Text(101 + 2 * (n - 1), "0");
    g.Text(161 + 4 * (n - 1), "3E8");
    g.Text(281 + 3 * (n - 1), "5");
  }
  g.Put(371, "\x03");
  EXPECT_EQ(Bytes(EncodeConfig(config)), g.bytes()) << "everything else zero";
  EXPECT_EQ(config.nodeComPort[7], "0");
}

TEST(DoorConfigRecordTest, TextsAreCutToTheirCapacity) {
  DoorConfig config;
  config.bbsName = "THE KESTROWAN BULLETIN BOARD";
  // Entry 2 holds its length at 284 and two characters at 285 and 286. A third would land on 287,
  // the length byte of entry 3.
  config.nodeIrq[2] = "123";
  const DoorConfig decoded = DecodeConfig(EncodeConfig(config));
  EXPECT_EQ(decoded.bbsName, "THE KESTROWAN BU");
  EXPECT_EQ(decoded.nodeIrq[2], "12");
  EXPECT_EQ(decoded.nodeIrq[3], "") << "the neighbour is untouched";
}

TEST(DoorConfigRecordTest, TablesAreIndexedFromOne) {
  DoorConfig config;
  config.nodeComPort[1] = "1";
  config.nodeComPort[30] = "2";
  config.bbsTimePoints[4] = 500;
  const ConfigBytes bytes = EncodeConfig(config);
  // The character follows its length byte: node 1 starts at 101, and node 30 at 101 + 2 * 29 =
  // 159.
  EXPECT_EQ(bytes[102], '1');
  EXPECT_EQ(bytes[160], '2');
  EXPECT_EQ(bytes[679], 0xF4);  // 500 = 0x01F4 at 673 + 6
  EXPECT_EQ(bytes[680], 0x01);
  // Slot turns 0 into 30, and 31 also becomes 30, one past the last item, so at() throws for both.
  EXPECT_THROW(config.nodeComPort[0], std::out_of_range);
  EXPECT_THROW(config.nodeComPort[31], std::out_of_range);
  EXPECT_THROW(config.fileTimeMinutes[5], std::out_of_range);
  EXPECT_TRUE((OneBasedTable<Text, 30>::Holds(30)));
  // Holds only compares the index and does no arithmetic on it, so the largest int cannot
  // overflow.
  EXPECT_FALSE((OneBasedTable<Text, 30>::Holds(2147483647)));
}

class ConfigFileTest : public ::testing::Test {
 protected:
  StoreFixture f_;
};

TEST_F(ConfigFileTest, LoadUsesTheFirstRecordOfALongEnoughFile) {
  struct Case {
    const char* what;
    size_t length;  // 0 = no file
    int code;
  };
  const Case cases[] = {
      {"missing", 0, 2}, {"916 bytes", 916, 2}, {"917 bytes", 917, 0}, {"1000 bytes", 1000, 0}};
  for (const Case& c : cases) {
    // A new fixture for each row, so neither the file nor the recorded opens carry over to the
    // next.
    StoreFixture f;
    const std::string longFile = EveryFieldSetBytes() + std::string(83, 'X');
    if (c.length > 0) f.WriteFile("KW.CFG", longFile.substr(0, c.length));
    DoorConfig config;
    SetConfigDefaults(config);
    DoorConfig before = config;
    EXPECT_EQ(ExitCodeOf([&] { LoadConfig(f.files, config); }), c.code) << c.what;
    EXPECT_EQ(config, c.code == 0 ? EveryFieldSet() : before) << c.what;
    if (c.length > 0) {
      // One entry means one open: a file that is too short is not opened again in the hope of a
      // longer one.
      EXPECT_EQ(f.dos.OpenModes("KW.CFG"), std::vector<uint8_t>{0x40}) << c.what;
    }
  }
}

TEST_F(ConfigFileTest, LoadWaitsForASaveAndGivesUpWithTwo) {
  f_.WriteFile("KW.CFG", EveryFieldSetBytes());
  DoorConfig config;
  // Ten refusals are outlasted by the retries, while kOpenAttempts of them, further down, use up
  // every try.
  f_.dos.RefuseOpens("KW.CFG", 10);
  LoadConfig(f_.files, config);
  EXPECT_EQ(config, EveryFieldSet());
  f_.dos.RefuseOpens("KW.CFG", kOpenAttempts);
  EXPECT_EQ(ExitCodeOf([&] { LoadConfig(f_.files, config); }), 2);
}

TEST_F(ConfigFileTest, SaveCreatesAMissingFileAndZeroesReservedOne) {
  DoorConfig config = EveryFieldSet();
  SaveConfig(f_.files, config);
  EXPECT_EQ(config.reserved1, (ReservedBytes<17>{}));
  std::string expected = EveryFieldSetBytes();
  // Only bytes 17 to 33 differ from the golden record, as the save clears reserved1 and keeps the
  // other reserved ranges.
  expected.replace(17, 17, std::string(17, '\0'));
  EXPECT_EQ(f_.ReadFile("KW.CFG"), expected);
  EXPECT_EQ(f_.dos.CreateCount("KW.CFG"), 1);

  DoorConfig loaded;
  LoadConfig(f_.files, loaded);
  // Equal only because the save also cleared reserved1 in config itself.
  EXPECT_EQ(loaded, config);
}

TEST_F(ConfigFileTest, SaveReplacesOnlyTheFirst917BytesOfALongerFile) {
  const std::string tail(83, 'T');
  // Old record and tail use different letters, so a replaced byte can be told from a kept one.
  f_.WriteFile("KW.CFG", std::string(917, 'o') + tail);
  DoorConfig config;
  SetConfigDefaults(config);
  SaveConfig(f_.files, config);
  const std::string after = f_.ReadFile("KW.CFG");
  EXPECT_EQ(after.size(), 1000u);
  EXPECT_EQ(after.substr(0, 917), Bytes(EncodeConfig(config)));
  EXPECT_EQ(after.substr(917), tail);
  EXPECT_EQ(f_.dos.CreateCount("KW.CFG"), 0);
  EXPECT_EQ(f_.dos.OpenModes("KW.CFG"), std::vector<uint8_t>{0x12});
}

TEST_F(ConfigFileTest, SaveCreatesAnewWhenTheOpenFails) {
  f_.WriteFile("KW.CFG", std::string(1000, 'o'));
  // With every open refused the save falls back to creating, which empties the file: 1000 bytes
  // become 917, unlike the test above, where the tail survives.
  f_.dos.RefuseOpens("KW.CFG", kOpenAttempts);
  DoorConfig config;
  SetConfigDefaults(config);
  SaveConfig(f_.files, config);
  EXPECT_EQ(f_.dos.CreateCount("KW.CFG"), 1);
  EXPECT_EQ(f_.ReadFile("KW.CFG"), Bytes(EncodeConfig(config)));
}

TEST_F(ConfigFileTest, SaveFailuresAreTwo) {
  DoorConfig config;
  SetConfigDefaults(config);
  f_.WriteFile("KW.CFG", std::string(917, 'o'));
  f_.dos.FailWriteNumber("KW.CFG", 1);
  EXPECT_EQ(ExitCodeOf([&] { SaveConfig(f_.files, config); }), 2) << "write fault";

  // Here the write itself is accepted and the fault comes with the close. A second DoorFiles is
  // needed because f_.files does not go through the faulty layer.
  storetest::LateWriteFaultDos faulty(f_.dos);
  DoorFiles files(faulty, f_.pause);
  EXPECT_EQ(ExitCodeOf([&] { SaveConfig(files, config); }), 2) << "the close reports it lost";

  // A directory of the same name makes both opening and creating fail; the file has to go first to
  // make room for it.
  f_.Remove("KW.CFG");
  f_.MakeDirectory("KW.CFG");
  EXPECT_EQ(ExitCodeOf([&] { SaveConfig(f_.files, config); }), 2) << "neither opened nor created";
}

}  // namespace
}  // namespace kw
