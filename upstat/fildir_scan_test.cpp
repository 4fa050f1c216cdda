#include "upstat/fildir_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/hosted/hosted_dos.h"
#include "platform/sim/sim_machine.h"
#include "testsupport/mbbs_fixture.h"
#include "testsupport/temp_dir.h"

namespace kw::upstat {
namespace {

using testsupport::CountedFile;
using testsupport::FildirEntry;
using testsupport::KilledFile;
using testsupport::PrivateFile;

// An entry with every field given.
FildirEntry Entry(int16_t uploader, int32_t size, uint8_t mark, uint16_t exclude, int16_t include) {
  return {uploader, size, mark, exclude, include};
}

class FildirScanTest : public ::testing::Test {
 protected:
  // Writes FILDIR, opens it and scans `recordCount` records (by default, all
  // of them) for `userCount` users.
  UpstatError Scan(const std::vector<FildirEntry>& entries, size_t userCount, UploadTotals& totals,
                   int64_t recordCount = -1) {
    testsupport::WriteFildir(dir_.path().string(), entries);
    auto file = dos_.Open(dir_ / "FILDIR", platform::omCompatibility);
    EXPECT_TRUE(file.ok());
    totals = UploadTotals(userCount);
    uint64_t count = recordCount < 0 ? entries.size() : static_cast<uint64_t>(recordCount);
    UpstatError error = ScanFildir(dos_, file.value, count, totals);
    dos_.Close(file.value);
    return error;
  }

  kw::testsupport::TempDir dir_;
  platform::hosted::HostedDos files_{nullptr};
  platform::sim::SimMachine machine_{files_};
  platform::sim::SimDos& dos_ = machine_.dos;
};

struct SumCase {
  const char* name;
  std::vector<FildirEntry> entries;
  size_t userCount;
  std::vector<int32_t> perUser;
  int32_t counted;
  int32_t killed;
};

void PrintTo(const SumCase& c, std::ostream* out) { *out << c.name; }

class FildirSumTest : public FildirScanTest, public ::testing::WithParamInterface<SumCase> {};

TEST_P(FildirSumTest, SumsPerUserAndKilled) {
  const SumCase& c = GetParam();
  UploadTotals totals(0);
  ASSERT_EQ(Scan(c.entries, c.userCount, totals), ueNone);
  ASSERT_EQ(totals.perUser.size(), c.userCount);
  for (size_t u = 0; u < c.userCount; ++u) EXPECT_EQ(totals.UserTotal(u), c.perUser[u]) << u;
  EXPECT_EQ(totals.Counted(), c.counted);
  EXPECT_EQ(totals.Killed(), c.killed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FildirSumTest,
    ::testing::Values(
        SumCase{"Empty", {}, 3, {0, 0, 0}, 0, 0},
        SumCase{"SysopAndUsers",
                {CountedFile(0, 100), CountedFile(1, 20), CountedFile(2, 3), CountedFile(1, 40)},
                3,
                {100, 60, 3},
                163,
                0},
        // Each of these counts for nobody: no uploader, a killed entry, a
        // private file (also with only the sign bits set).
        SumCase{"UncountedKinds",
                {CountedFile(-1, 1), KilledFile(1, 20), PrivateFile(1, 300),
                 Entry(2, 4000, 1, 0x8000, INT16_MIN)},
                3,
                {0, 0, 0},
                0,
                4321},
        SumCase{"IncludeRules",
                {Entry(1, 1, 1, 0, -1), Entry(1, 20, 1, 1, 0), Entry(1, 300, 0xFF, 0xFFFF, 5)},
                2,
                {0, 321},
                321,
                0},
        // No USERS.DAT record for user 5: killed/private, nobody's total.
        SumCase{"UploaderBeyondUsers", {CountedFile(5, 7), CountedFile(1, 9)}, 2, {0, 9}, 9, 7},
        SumCase{"NoUsersAtAll", {CountedFile(0, 7), CountedFile(-1, 9)}, 0, {}, 0, 16},
        SumCase{"TotalsWrap",
                {CountedFile(1, INT32_MAX), CountedFile(1, INT32_MAX), CountedFile(0, 2)},
                2,
                {2, -2},
                0,
                0},
        SumCase{"NegativeSizesAdd",
                {CountedFile(0, -5), CountedFile(0, 3), CountedFile(-1, -1)},
                1,
                {-2},
                -2,
                -1}),
    [](const ::testing::TestParamInfo<SumCase>& param) { return param.param.name; });

TEST_F(FildirScanTest, ReadsInBlocksAcrossTheirBoundaries) {
  std::vector<FildirEntry> entries;
  for (int n = 0; n < 600; ++n) entries.push_back(CountedFile(static_cast<int16_t>(n % 3), n + 1));
  UploadTotals totals(0);
  ASSERT_EQ(Scan(entries, 3, totals), ueNone);
  int64_t expected[3] = {0, 0, 0};
  for (int n = 0; n < 600; ++n) expected[n % 3] += n + 1;
  for (size_t u = 0; u < 3; ++u) EXPECT_EQ(totals.UserTotal(u), expected[u]);
  EXPECT_EQ(totals.Counted(), 600 * 601 / 2);
  EXPECT_EQ(dos_.ReadCount("FILDIR"), 3);  // 256 + 256 + 88 records
}

TEST_F(FildirScanTest, UsersExcludeTheSysop) {
  UploadTotals totals(0);
  ASSERT_EQ(Scan({CountedFile(0, 1000), CountedFile(1, 300), CountedFile(2, 30)}, 3, totals),
            ueNone);
  EXPECT_EQ(totals.Sysop(), 1000);
  EXPECT_EQ(totals.Users(), 330);
  UploadTotals none(0);
  EXPECT_EQ(none.Sysop(), 0);
  EXPECT_EQ(none.Users(), 0);
}

TEST_F(FildirScanTest, FailedReadIsErrorTwo) {
  std::vector<FildirEntry> entries(600, CountedFile(0, 1));
  dos_.FailReadNumber("FILDIR", 2);
  UploadTotals totals(0);
  EXPECT_EQ(Scan(entries, 1, totals), ueReadFildir);
}

TEST_F(FildirScanTest, FileEndingBeforeItsCountIsErrorTwo) {
  UploadTotals totals(0);
  EXPECT_EQ(Scan({CountedFile(0, 1), CountedFile(0, 1)}, 1, totals, 3), ueReadFildir);
}

}  // namespace
}  // namespace kw::upstat
