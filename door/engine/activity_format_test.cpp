/*
 * Compares the built texts with literal log text, from the timestamp and the quoted name up to a
 * whole line. The quoting cases also check each output byte for controls, apart from the expected
 * text.
 */
#include "door/engine/activity_format.h"

#include <gtest/gtest.h>

#include <string>

#include "common/cp865.h"
#include "testsupport/door/engine/door_test_fixture.h"

namespace kw {
namespace {

TEST(ActivityFormatTest, TimestampHasFixedWidthFields) {
  // The seventh value, 99 here, leaves no trace in the text.
  EXPECT_EQ(LogTimestamp({2026, 12, 24, 4, 10, 33, 99}), "2026-12-24 04:10:33");
  EXPECT_EQ(LogTimestamp({1996, 1, 2, 0, 0, 0, 0}), "1996-01-02 00:00:00");
  EXPECT_EQ(LogTimestamp({2026, 12, 31, 23, 59, 59, 0}), "2026-12-31 23:59:59");
}

struct QuotedCase {
  const char* name;
  std::string cp865;
  std::string utf8;  // as written in the log, quotes included
};

class LogQuotedTest : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(LogQuotedTest, IsUtf8WithControlsAsGlyphsAndQuotesEscaped) {
  const std::string quoted = LogQuoted(GetParam().cp865);
  EXPECT_EQ(quoted, GetParam().utf8);
  for (const char c : quoted) {
    // Without the cast a signed char would make the bytes of "æ" negative, thus below 0x20, and
    // fail the check.
    EXPECT_FALSE(static_cast<uint8_t>(c) < 0x20 || c == 0x7F)
        << "control byte " << int{c} << " reached the log";
  }
}

// NulAndDel passes its length, 4, because a plain literal would end at the NUL; the NUL comes out
// as a blank. In QuoteAndBackslash each of the two quotes and the one backslash inside gains a
// backslash, while the outer quotes stay bare.
INSTANTIATE_TEST_SUITE_P(
    Texts, LogQuotedTest,
    ::testing::Values(QuotedCase{"Plain", "Ola Nordmann", "\"Ola Nordmann\""},
                      QuotedCase{"Empty", "", "\"\""},
                      QuotedCase{"Nordic", "\x91\x9B\x86 \x92\x9D\x8F", "\"æøå ÆØÅ\""},
                      QuotedCase{"Box", "\xFE\xC4\xB3", "\"■─│\""},
                      QuotedCase{"Escape", "a\x1B[2Jb", "\"a←[2Jb\""},
                      QuotedCase{"LineEnds", "a\r\nb", "\"a♪◙b\""},
                      QuotedCase{"TabBellBackspace", "\t\a\b", "\"○•◘\""},
                      QuotedCase{"NulAndDel", std::string("a\0b\x7F", 4), "\"a b⌂\""},
                      QuotedCase{"QuoteAndBackslash", "say \"hi\" \\o/",
                                 "\"say \\\"hi\\\" \\\\o/\""}),
    doortest::CaseName());

TEST(ActivityFormatTest, SubjectsAndLines) {
  EXPECT_EQ(LoggedUser(42, "Kari Nordmann"), "user 42 \"Kari Nordmann\"");
  // CallerSubject takes CP865, so the literal is converted first and its "æ" has to come back as
  // the same UTF-8.
  EXPECT_EQ(CallerSubject(3, 17, Cp865("Ola Sæther")), "node 3 user 17 \"Ola Sæther\"");
  EXPECT_EQ(LogLine({2026, 12, 24, 4, 10, 33, 0}, CallerSubject(3, 17, "Ola Nordmann"),
                    "download access granted (312 points, 300 needed)"),
            "2026-12-24 04:10:33 node 3 user 17 \"Ola Nordmann\": download access granted "
            "(312 points, 300 needed)\n");
  EXPECT_EQ(LogLine({2026, 12, 24, 4, 12, 7, 0}, kUpgradeSubject, "x"),
            "2026-12-24 04:12:07 UPGRADE: x\n");
}

}  // namespace
}  // namespace kw
