/*
 * Runs ReadRulesFile on rules files and KW.CFG records written into a StoreFixture, then checks
 * the exit code and often the whole DoorConfig. A test starts from the 35 texts of GoodValues,
 * alters some, joins them with ValueLines and writes them with WriteRules; Read then gives 0 for a
 * normal return or the code of the ErrorExit. The expected config comes from WithGoodValues, which
 * stores the same numbers through the same kRulesValues table that the texts come from. `config`
 * is shared by every Read within one test, so a later Read starts from what an earlier one left.
 */
#include "door/config/rules_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "testsupport/door/store/store_test_support.h"

namespace kw {
namespace {

using storetest::Bytes;
using storetest::ExitCodeOf;
using storetest::StoreFixture;

// Values 1 to 35 as the lines of a rules file.
std::string ValueLines(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) text += value + "\r\n";
  return text;
}

// What GoodValues() says for `value`: a switch on, else 100 + its position.
int16_t GoodValue(const RulesValue& value) {
  // Each number differs from the others, so a value that lands in a neighbouring field shows up in
  // the comparison: value 5 is 105, value 35 is 135. The four switches all hold 1 and cannot be
  // told apart this way.
  return static_cast<int16_t>(value.IsSwitch() ? 1 : 100 + value.position());
}

// 35 value texts: the four switches on, then 105, 106 ... 135.
std::vector<std::string> GoodValues() {
  std::vector<std::string> values;
  for (const RulesValue& value : kRulesValues) values.push_back(std::to_string(GoodValue(value)));
  return values;
}

// What GoodValues() stores over `config`.
DoorConfig WithGoodValues(DoorConfig config) {
  for (const RulesValue& value : kRulesValues) value.Hold(config, GoodValue(value));
  return config;
}

class RulesFileTest : public ::testing::Test {
 protected:
  // Start-up sets the defaults before the CFG run, and without a KW.CFG the reader keeps them, so
  // the fixture has to do the same.
  RulesFileTest() { SetConfigDefaults(config); }

  void WriteRules(const std::string& text) { f.WriteFile("KWCONFIG.TXT", text); }
  int Read() {
    return ExitCodeOf([&] { ReadRulesFile(f.files, config); });
  }
  // Built afresh because Read changes `config`, which therefore cannot serve as its own
  // expectation.
  DoorConfig Defaults() const {
    DoorConfig defaults;
    SetConfigDefaults(defaults);
    return defaults;
  }

  StoreFixture f;
  DoorConfig config;
};

TEST_F(RulesFileTest, CommentsBlankLinesAndIndentsAroundEveryValue) {
  std::string text;
  int n = 0;
  for (const std::string& value : GoodValues()) {
    // The comment line holds a number too, as in "; value 5: what it does", but does not read as a
    // number as a whole, so it must not be counted.
    text += "; value " + std::to_string(++n) + ": what it does\r\n\r\n";
    text += "   " + value + "\r\n\r\n";
  }
  WriteRules(text);
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(config, WithGoodValues(Defaults()));
}

TEST_F(RulesFileTest, LfLineEndsAndALastLineWithoutOne) {
  std::string text;
  for (const std::string& value : GoodValues()) text += value + "\n";
  // Drops the last line feed, so value 35 ends at the end of the file and must still be counted.
  text.pop_back();
  WriteRules(text);
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(config, WithGoodValues(Defaults()));
}

TEST_F(RulesFileTest, ACtrlZEndsTheText) {
  // If the reader went past the Ctrl-Z, 36 would be a 36th value and the result error 1. The
  // literal is split because a hex escape takes every hex digit that follows it, here the 3 and
  // the 6.
  WriteRules(ValueLines(GoodValues()) + "\x1A" + "36\r\n");
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(config, WithGoodValues(Defaults()));
}

// One line stands where value 5 would: either it is read as `value`, or it
// is skipped and the file is one value short.
struct LineCase {
  const char* name;
  std::string line;
  bool isValue;
  // Compared only when `isValue` is true; the skipped lines leave it 0.
  int16_t value;
};

// Makes GoogleTest print the case's name in a failure instead of the bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class RulesLineTest : public RulesFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(RulesLineTest, JudgedAsTheLineReads) {
  std::vector<std::string> values = GoodValues();
  // Index 4 is value 5, the first that is not a switch, so the number itself can be read back and
  // not just on or off.
  values[4] = GetParam().line;
  WriteRules(ValueLines(values));
  if (GetParam().isValue) {
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(config.minUploadKb, GetParam().value);
    EXPECT_EQ(config.minMessagesWritten, 106) << "the values after it keep their places";
  } else {
    EXPECT_EQ(Read(), ExitCode(DoorError::exRulesFile));
  }
}

// A case marked false leaves 34 value lines, hence error 1. In TextBeyondColumn80 the 7 and 79
// spaces fill the 80 characters that are looked at, so "minutes" starts at column 81 and does not
// spoil the number.
INSTANTIATE_TEST_SUITE_P(
    Lines, RulesLineTest,
    ::testing::Values(LineCase{"RuleNotUsedWithSpacesAround", "   -10000   ", true, -10000},
                      LineCase{"Hex", "$10", true, 16}, LineCase{"HexLowerCase", "$ff", true, 255},
                      LineCase{"PlusSign", "+5", true, 5}, LineCase{"Zero", "0", true, 0},
                      LineCase{"LowestSixteenBits", "-32768", true, -32768},
                      LineCase{"HighestSixteenBits", "32767", true, 32767},
                      LineCase{"TextBeyondColumn80", "7" + std::string(79, ' ') + "minutes", true,
                               7},
                      LineCase{"NumberAndWord", "12 minutes", false, 0},
                      LineCase{"Exponent", "1e3", false, 0}, LineCase{"Tab", "\t5", false, 0},
                      LineCase{"OnlySpaces", "     ", false, 0}, LineCase{"Empty", "", false, 0},
                      LineCase{"Decimals", "2.5", false, 0}, LineCase{"LoneSign", "-", false, 0},
                      LineCase{"NotANumberMark", "2147483647", false, 0},
                      LineCase{"BeyondThirtyTwoBits", "99999999999", false, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(RulesFileTest, OnlyExactlyOneSwitchesOn) {
  struct Switch {
    const char* line;
    bool on;
  };
  // 40000 does not fit 16 bits, yet for a switch it means off and is no error, because the range
  // rule starts at value 5. "$1" is hexadecimal 1 and so switches on.
  for (const Switch& s : {Switch{"1", true}, Switch{"2", false}, Switch{"-1", false},
                          Switch{"0", false}, Switch{"$1", true}, Switch{"40000", false}}) {
    SCOPED_TRACE(s.line);
    std::vector<std::string> values = GoodValues();
    for (int n = 0; n < 4; ++n) values[static_cast<size_t>(n)] = s.line;
    WriteRules(ValueLines(values));
    ASSERT_EQ(Read(), 0);
    for (const RulesValue& value : kRulesValues) {
      if (value.IsSwitch()) {
        EXPECT_EQ(value.Held(config), s.on ? 1 : 0) << value.name();
      }
    }
  }
}

TEST_F(RulesFileTest, NotExactlyThirtyFiveValuesIsError1) {
  for (const size_t count : {size_t{0}, size_t{34}, size_t{36}, size_t{40}}) {
    SCOPED_TRACE(count);
    std::vector<std::string> values = GoodValues();
    // Cuts the list to `count` or pads it with "9", a valid number, so that only the number of
    // lines is wrong. Surplus values are an error, not ignored.
    values.resize(count, "9");
    WriteRules(ValueLines(values));
    EXPECT_EQ(Read(), ExitCode(DoorError::exRulesFile));
  }
}

TEST_F(RulesFileTest, ANumberBeyondSixteenBitsIsError1) {
  for (const RulesValue& value : kRulesValues) {
    // Switches take numbers of any size, so they have no such limit to test.
    if (value.IsSwitch()) continue;
    // -32769 lies one below the lowest value. $8000 is 32768, one above the highest, and must not
    // wrap round to -32768.
    for (const char* line : {"40000", "-32769", "$8000"}) {
      SCOPED_TRACE(std::string(value.name()) + ": " + line);
      std::vector<std::string> values = GoodValues();
      values[static_cast<size_t>(value.position() - 1)] = line;
      WriteRules(ValueLines(values));
      EXPECT_EQ(Read(), ExitCode(DoorError::exRulesFile));
    }
  }
}

TEST_F(RulesFileTest, MissingOrUnreadableRulesFileIsError1) {
  EXPECT_EQ(Read(), ExitCode(DoorError::exRulesFile));

  WriteRules(ValueLines(GoodValues()));
  // The file now exists and opens, so the error comes from its first read and not from the open.
  f.dos.FailReadNumber("KWCONFIG.TXT", 1);
  EXPECT_EQ(Read(), ExitCode(DoorError::exRulesFile));
}

TEST_F(RulesFileTest, TheRulesFileIsClosedOnEveryWayOut) {
  // A run that left it open would keep its sharing hold: an exclusive open
  // from here would be refused.
  for (const std::string& text : {ValueLines(GoodValues()), std::string("1\r\n")}) {
    WriteRules(text);
    Read();
    const auto exclusive = f.dos.Open("KWCONFIG.TXT", platform::omReadWriteDenyAll);
    ASSERT_TRUE(exclusive.ok());
    f.dos.Close(exclusive.value);
  }
}

TEST_F(RulesFileTest, AnEarlierConfigIsReadFirstAndTheRulesReplaceItsValues) {
  DoorConfig earlier = Defaults();
  earlier.bbsName = "Fjord BBS";
  earlier.mbbsDirectory = "D:\\MBBS\\";
  earlier.nodeCount = 7;
  earlier.nodeComPort[2] = "2";
  // This and openAccessPoints are rules values 5 and 19, so they must end as 105 and 119, while
  // the name, directory, node count and port set above must survive.
  earlier.minUploadKb = 999;
  earlier.openAccessPoints = -5;
  f.WriteFile("KW.CFG", Bytes(EncodeConfig(earlier)));
  WriteRules(ValueLines(GoodValues()));

  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(config, WithGoodValues(earlier));
}

TEST_F(RulesFileTest, ReservedBytesAreZeroedBeforeAnEarlierConfigIsRead) {
  // No KW.CFG exists in this test; its record would overwrite these bytes and hide whether they
  // had been zeroed.
  config.reserved2.fill(0xAA);
  config.reserved3.fill(0xAA);
  config.reserved7.fill(0xAA);
  config.reserved1.fill(0xAA);  // not the rules file's: SaveConfig zeroes it
  WriteRules(ValueLines(GoodValues()));
  EXPECT_EQ(Read(), 0);
  DoorConfig expected = WithGoodValues(Defaults());
  expected.reserved1.fill(0xAA);
  EXPECT_EQ(config, expected);
}

TEST_F(RulesFileTest, AnEarlierConfigThatCannotBeReadWholeIsError2) {
  WriteRules(ValueLines(GoodValues()));
  const std::string record = Bytes(EncodeConfig(Defaults()));
  // One byte short of a record: the file opens and reads, but a partial record must not be
  // accepted.
  f.WriteFile("KW.CFG", record.substr(0, kConfigRecordLength - 1));
  EXPECT_EQ(Read(), ExitCode(DoorError::exConfig));

  f.WriteFile("KW.CFG", record);
  f.dos.FailReadNumber("KW.CFG", 1);
  EXPECT_EQ(Read(), ExitCode(DoorError::exConfig));
}

TEST_F(RulesFileTest, TheRulesFileIsLookedForBeforeKwCfg) {
  // Were KW.CFG read first, this stub would give error 2. Error 1 and an open count of 0 show that
  // the missing rules file ends the run before that.
  f.WriteFile("KW.CFG", "short");
  EXPECT_EQ(Read(), ExitCode(DoorError::exRulesFile));
  EXPECT_EQ(f.dos.OpenCount("KW.CFG"), 0);
}

TEST_F(RulesFileTest, TheSampleRulesFile) {
  // Found relative to this source file, so the samples directory must stay two levels above
  // door/config.
  const std::filesystem::path sample =
      std::filesystem::path(__FILE__).parent_path() / "../../samples/KWCONFIG.TXT";
  const std::string text = testsupport::ReadFileBytes(sample.string());
  ASSERT_NE(text.find("\r\n"), std::string::npos) << "written with DOS line ends";
  WriteRules(text);
  ASSERT_EQ(Read(), 0);

  // The sample's values, in the order it gives them.
  const int16_t values[kRulesValueCount] = {
      1,   1,   0,  1,                             // switches
      0,   2,   0,                                 // counts required
      10,  2,   -2, -1, 3, 5,   2,   5,   1, -20,  // point table
      100, 300,                                    // access thresholds
      30,  45,  60, 90, 0, 100, 200, 500,          // BBS time table
      15,  30,  45, 60, 0, 100, 200, 500,          // file time table
  };
  DoorConfig expected = Defaults();
  for (const RulesValue& value : kRulesValues) {
    // `values` counts from 0 and positions from 1, so value 5 is values[4].
    value.Hold(expected, values[value.position() - 1]);
  }
  EXPECT_EQ(config, expected);
}

}  // namespace
}  // namespace kw
