/*
 * Pins the exact wording of the refusal texts, so a change of punctuation or spacing fails here.
 * Error names are checked directly; whole lines come from a table of DescribeCase rows, each run
 * as its own test through DescribeRefusalTest. The rows vary which parts of the refusal are empty
 * and whether the two codes differ.
 */
#include "platform/dos_refusal.h"

#include <gtest/gtest.h>

namespace kw::platform {
namespace {

TEST(DosRefusalTest, ErrorsAreNamedWithTheirNumbers) {
  EXPECT_EQ(DosErrorWords(deAccessDenied), "DOS error 5, access denied");
  EXPECT_EQ(DosErrorWords(deSharingViolation), "DOS error 32, sharing violation");
  EXPECT_EQ(DosErrorWords(deTooManyOpenFiles), "DOS error 4, too many open files");
  // 87 has no enumerator; DosError has int as its fixed underlying type, so the cast is well
  // defined.
  EXPECT_EQ(DosErrorWords(static_cast<DosError>(87)), "DOS error 87");
}

// The name becomes the suffix of the generated test's name, so it must be unique in the table and
// hold only letters and digits.
struct DescribeCase {
  const char* name;
  DosRefusal refusal;
  const char* line;
};

class DescribeRefusalTest : public testing::TestWithParam<DescribeCase> {};

TEST_P(DescribeRefusalTest, SaysWhatWasTriedAndWhy) {
  EXPECT_EQ(DescribeRefusal(GetParam().refusal), GetParam().line);
}

// "Held" has no reason and codes 5 and 32, so it takes both the substitute reason and the extended
// part; "Denied" has 5 twice, so the extended part is left out.
INSTANTIATE_TEST_SUITE_P(
    Refusals, DescribeRefusalTest,
    testing::Values(
        DescribeCase{"Succeeded", DosRefusal{}, ""},
        DescribeCase{"Held", DosRefusal{deAccessDenied, deSharingViolation, "/bbs/KW.USR", "", ""},
                     "/bbs/KW.USR: held by another program (DOS error 5, access denied; "
                     "extended error 32, sharing violation)"},
        DescribeCase{
            "Denied",
            DosRefusal{deAccessDenied, deAccessDenied, "/bbs/KW.USR", "permission denied", ""},
            "/bbs/KW.USR: permission denied (DOS error 5, access denied)"},
        DescribeCase{"WithAHint",
                     DosRefusal{dePathNotFound, dePathNotFound, "/MBBS/USERS.DAT",
                                "no such directory", "set KESTROWA_DRIVE_D"},
                     "/MBBS/USERS.DAT: no such directory (DOS error 3, path not found); "
                     "set KESTROWA_DRIVE_D"},
        DescribeCase{"OnAHandle", DosRefusal{deWriteFault, deWriteFault, "", "file too large", ""},
                     "file too large (DOS error 29, write fault)"}),
    [](const testing::TestParamInfo<DescribeCase>& c) { return c.param.name; });

}  // namespace
}  // namespace kw::platform
