/*
 * Runs the program from first question to exit code against a simulated console and files in a
 * temporary directory, then checks screen rows, colours and the records left in USERS.DAT. The
 * fixture writes both files before a test begins, and the keys are queued ahead of the run because
 * nobody can answer once it has started. Expected records come from the fixture's own copy with
 * new totals put in. Two parameterised suites build on the same fixture, one for sums and one for
 * injected faults. Expected row numbers assume both paths open at the first try; a refused path
 * moves what follows down two rows.
 */
#include "upstat/upstat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/hosted/hosted_dos.h"
#include "platform/sim/sim_console.h"
#include "platform/sim/sim_machine.h"
#include "testsupport/mbbs_fixture.h"
#include "testsupport/run_to_end.h"
#include "testsupport/temp_dir.h"
#include "testsupport/upstat/bbs_fixture.h"

namespace kw::upstat {
namespace {

using testing::FirstDifference;
using testing::PatternedUsers;
using testing::WithUploaded;
using testsupport::CountedFile;
using testsupport::FildirEntry;
using testsupport::KilledFile;
using testsupport::PrivateFile;

const std::string kEnter = "\r";
// Sent where the default a question offers must be emptied first, so that another path can be
// typed or an empty answer given.
const std::string kCtrlY = "\x19";

class UpstatTest : public ::testing::Test {
 protected:
  // Counted bytes come to 1000 + 500 + 250 = 1750, and the killed and private files to 60 + 7 =
  // 67. These are the sums FullRun expects on the screen.
  void SetUp() override {
    std::filesystem::create_directories(Bbs());
    // The SysOp uploaded 1000; user 1 500 and a killed file; user 2 a
    // private file and 250.
    users_ = PatternedUsers(3);
    testsupport::WriteUsersFile(Bbs(), users_);
    testsupport::WriteFildir(Bbs(), {CountedFile(0, 1000), CountedFile(1, 500), KilledFile(1, 60),
                                     PrivateFile(2, 7), CountedFile(2, 250)});
  }

  // Typed as the answer to both questions, which take at most 50 characters, so the temporary
  // directory's path must be short enough to fit with a separator after it.
  std::string Bbs() const { return dir_ / "BBS"; }

  // The exit code, as `main` gives it: 1 when the keys run out.
  int Run(const std::string& keys) {
    // Queued before the program starts, because the run reads its answers from this queue and ends
    // with 1 if it is empty when a key is needed.
    console_.PushKeys(keys);
    return testsupport::RunEntryToEnd([this] { return RunUpstat(console_, dos_); });
  }

  // Rows count from 1, as the cursor does. Trailing blanks are not part of the text: a prompt
  // ending in a space is compared without it.
  std::string Row(int row) const { return console_.screen().RowText(row); }
  // The first row showing `text`, or 0.
  int RowOf(const std::string& text) const {
    // Starting at 1 leaves 0 free to mean that no row holds the text.
    for (int row = 1; row <= platform::kScreenRows; ++row) {
      if (Row(row) == text) return row;
    }
    return 0;
  }
  std::vector<BbsUser> Stored() const { return testsupport::ReadUsersFile(Bbs()); }
  // A first difference of -1 means the two lists of records agree.
  bool Unchanged() const { return FirstDifference(Stored(), users_) == -1; }

  kw::testsupport::TempDir dir_;
  // Must stay declared before `machine_`, which is constructed from it; `dos_` and `console_` in
  // turn refer into `machine_`. Members are initialised in the order they are declared.
  platform::hosted::HostedDos files_{nullptr};
  platform::sim::SimMachine machine_{files_};
  platform::sim::SimDos& dos_ = machine_.dos;
  platform::sim::SimConsole& console_ = machine_.console;
  // The records as last written by the test itself, before the program updates them.
  std::vector<BbsUser> users_;
};

// The one test that pins the complete screen, the colours and the open modes together; the others
// look only at the rows that matter to them.
TEST_F(UpstatTest, FullRun) {
  // Enter takes the USERS.DAT answer as the FILDIR path; the keys typed
  // ahead are emptied at the end.
  EXPECT_EQ(Run(Bbs() + kEnter + kEnter + "XYZ"), 0);
  const std::vector<std::string> screen = {
      "MBBS v10.2 File Statistics Update.",
      "",
      "Path to the USERS.DAT file: " + Bbs(),
      "Path to the FILDIR file   : " + Bbs(),
      "",
      "There are 3 records in USERS.DAT.",
      "There are 5 records in FILDIR",
      "Allocating memory...OK.",
      "",
      "Scanning FILDIR...OK.",
      "",
      "A total of 1750 bytes have been uploaded to the system,",
      "not counting 67 bytes in killed/private files.",
      "SysOp has uploaded/installed 1000 bytes.",
      "Users have uploaded 750 bytes.",
      "",
      "Linking uploaded bytes to users file.",
      "Updating user: 3 OK.",
      "",
      "Update completed (wasn't that fast?)!",
      "",
  };
  // Index i is screen row i + 1, so the blank strings in the list are needed to keep later lines
  // on their rows.
  for (size_t i = 0; i < screen.size(); ++i) {
    EXPECT_EQ(Row(static_cast<int>(i) + 1), screen[i]) << "row " << i + 1;
  }
  // The list fills 21 rows; the last line break leaves the cursor on the row below them.
  EXPECT_EQ(console_.CursorRow(), 22);
  // The column comes first, then the row: the title in row 1, the report in row 12 and the
  // completion line in row 20 each have their own colour.
  EXPECT_EQ(console_.screen().Cell(1, 1).colour, platform::pcWhite);
  EXPECT_EQ(console_.screen().Cell(1, 12).colour, platform::pcYellow);
  EXPECT_EQ(console_.screen().Cell(1, 20).colour, platform::pcLightGreen);
  // Light red is set after the last output, so no cell shows it and only the current text colour
  // can be checked.
  EXPECT_EQ(console_.screen().textColour(), platform::pcLightRed);
  EXPECT_EQ(console_.keysLeft(), 0u);
  // Totals are listed by record number, with the SysOp as record 0. User 1's killed 60 bytes and
  // user 2's private 7 are absent.
  EXPECT_EQ(FirstDifference(Stored(), WithUploaded(users_, {1000, 500, 250})), -1);
  // Both files in compatibility mode (held exclusively), once each.
  EXPECT_EQ(dos_.OpenModes("USERS.DAT"), std::vector<uint8_t>{platform::omCompatibility});
  EXPECT_EQ(dos_.OpenModes("FILDIR"), std::vector<uint8_t>{platform::omCompatibility});
}

// The three passes share one `dos_`, so each needs the files closed by the pass before. The totals
// are right after the first pass; the later ones find nothing to change and must still report
// completion.
TEST_F(UpstatTest, PathWithOrWithoutSeparatorOpensTheSameFiles) {
  for (const std::string separator : {"", "\\", "/"}) {
    platform::sim::SimConsole console;
    console.PushKeys(Bbs() + separator + kEnter + kEnter);
    EXPECT_EQ(RunUpstat(console, dos_), 0) << separator;
    // The screen keeps the answer as typed; the separator is added only to the name that is
    // opened.
    EXPECT_EQ(console.screen().RowText(3), "Path to the USERS.DAT file: " + Bbs() + separator);
    EXPECT_EQ(console.screen().RowText(20), "Update completed (wasn't that fast?)!") << separator;
  }
}

TEST_F(UpstatTest, EmptyAnswersEndAtOnceChangingNothing) {
  // The first set gives an empty answer to the USERS.DAT question. The second opens USERS.DAT,
  // then empties the offered FILDIR path and presses Enter, so it ends with one file already open.
  for (const std::string& keys : {kEnter, Bbs() + kEnter + kCtrlY + kEnter}) {
    platform::sim::SimConsole console;
    console.PushKeys(keys);
    EXPECT_EQ(RunUpstat(console, dos_), 0);
    // Row 6 would hold the USERS.DAT record count if the run had gone past the questions.
    EXPECT_EQ(console.screen().RowText(6), "");
  }
  EXPECT_TRUE(Unchanged());
  // The files were closed again: a second holder can take them.
  platform::hosted::HostedDos other;
  // Deny-all cannot be granted while another holder has the file, which makes a successful open
  // proof that the run let go of it.
  auto users = other.Open(Bbs() + "/USERS.DAT", platform::omReadWriteDenyAll);
  EXPECT_TRUE(users.ok());
}

TEST_F(UpstatTest, KeysRunningOutAtAQuestionEndWithOneChangingNothing) {
  // The last set stops in the middle of the FILDIR answer, when USERS.DAT is already open. The
  // open at the end succeeds only if that file is closed when the run is cut short.
  for (const std::string& keys : {std::string(), Bbs(), Bbs() + kEnter + "/nowhere"}) {
    SCOPED_TRACE(keys);
    EXPECT_EQ(Run(keys), 1);
  }
  EXPECT_TRUE(Unchanged());
  platform::hosted::HostedDos other;
  EXPECT_TRUE(other.Open(Bbs() + "/USERS.DAT", platform::omReadWriteDenyAll).ok())
      << "USERS.DAT was left open";
}

TEST_F(UpstatTest, WrongUsersPathAsksAgainWithAnEmptyDefault) {
  // A wrong answer, then the right one: the FILDIR default is the right one.
  EXPECT_EQ(Run(dir_ / "NOWHERE" + kEnter + Bbs() + kEnter + kEnter), 0);
  EXPECT_EQ(Row(4), "Path not found.");
  EXPECT_EQ(Row(5), "Path to the USERS.DAT file: " + Bbs());
  EXPECT_EQ(Row(6), "Path to the FILDIR file   : " + Bbs());
  // A wrong answer, then Enter: the repeat offers nothing, so the run ends.
  platform::sim::SimConsole console;
  console.PushKeys(dir_ / "NOWHERE" + kEnter + kEnter);
  EXPECT_EQ(RunUpstat(console, dos_), 0);
  EXPECT_EQ(console.screen().RowText(5), "Path to the USERS.DAT file:");
}

TEST_F(UpstatTest, WrongFildirPathAsksAgainWithAnEmptyDefault) {
  const std::string elsewhere = dir_ / "FILES";
  std::filesystem::create_directories(elsewhere);
  // Holds other sums than BBS's FILDIR, so the stored totals tell which of the two was scanned:
  // {0, 5, 0} here against {1000, 500, 250}.
  testsupport::WriteFildir(elsewhere, {CountedFile(1, 5)});
  // The first FILDIR question offers the USERS.DAT answer; FILES has no
  // USERS.DAT, BBS's FILDIR is not the one wanted.
  EXPECT_EQ(Run(Bbs() + kEnter + kCtrlY + dir_ / "NOWHERE" + kEnter + elsewhere + kEnter), 0);
  EXPECT_EQ(Row(4), "Path to the FILDIR file   : " + dir_ / "NOWHERE");
  EXPECT_EQ(Row(5), "Path not found.");
  EXPECT_EQ(Row(6), "Path to the FILDIR file   : " + elsewhere);
  EXPECT_EQ(FirstDifference(Stored(), WithUploaded(users_, {0, 5, 0})), -1);

  platform::sim::SimConsole console;
  // Enter alone at the repeated question takes its empty default and ends the run with 0, where
  // the first FILDIR question would have offered BBS again.
  console.PushKeys(Bbs() + kEnter + kCtrlY + dir_ / "NOWHERE" + kEnter + kEnter);
  EXPECT_EQ(RunUpstat(console, dos_), 0);
  EXPECT_EQ(console.screen().RowText(6), "Path to the FILDIR file   :");
}

TEST_F(UpstatTest, FileHeldElsewhereIsPathNotFound) {
  platform::hosted::HostedDos otherProgram;
  // The other holder denies nothing, yet the program's open is refused, because compatibility mode
  // asks for the file exclusively.
  auto held = otherProgram.Open(Bbs() + "/USERS.DAT", platform::omReadDenyNone);
  ASSERT_TRUE(held.ok());
  // The second Enter answers the repeated USERS.DAT question with nothing, so the run ends with 0
  // before FILDIR is opened.
  EXPECT_EQ(Run(Bbs() + kEnter + kEnter), 0);
  EXPECT_EQ(Row(4), "Path not found.");
  // Must come before the second run, which needs USERS.DAT for itself.
  otherProgram.Close(held.value);
  // No retry behind the SysOp's back: one refusal, one "Path not found.".
  dos_.RefuseOpens("FILDIR", 1);
  platform::sim::SimConsole console;
  console.PushKeys(Bbs() + kEnter + kEnter + Bbs() + kEnter);
  EXPECT_EQ(RunUpstat(console, dos_), 0);
  EXPECT_EQ(console.screen().RowText(5), "Path not found.");
  // Two rows lower than in a run without a refusal: "Path not found." and the repeated question
  // take one row each.
  EXPECT_EQ(console.screen().RowText(22), "Update completed (wasn't that fast?)!");
  // One refused open and one that worked; a silent retry would make the count higher.
  EXPECT_EQ(dos_.OpenCount("FILDIR"), 2);
}

// `report` holds the four lines from row 12 on, and `uploaded` the total expected in each
// USERS.DAT record afterwards, in record order.
struct ReportCase {
  const char* name;
  size_t userCount;
  std::vector<FildirEntry> entries;
  std::vector<std::string> report;
  std::vector<int32_t> uploaded;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. It makes a failure show the case's name instead of raw bytes.
void PrintTo(const ReportCase& c, std::ostream* out) { *out << c.name; }

class UpstatReportTest : public UpstatTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(UpstatReportTest, ReportsAndUpdates) {
  const ReportCase& c = GetParam();
  // Replaces the three users and five entries that SetUp has already written.
  users_ = PatternedUsers(c.userCount);
  testsupport::WriteUsersFile(Bbs(), users_);
  testsupport::WriteFildir(Bbs(), c.entries);
  EXPECT_EQ(Run(Bbs() + kEnter + kEnter), 0);
  EXPECT_EQ(Row(6), "There are " + std::to_string(c.userCount) + " records in USERS.DAT.");
  EXPECT_EQ(Row(7), "There are " + std::to_string(c.entries.size()) + " records in FILDIR");
  for (size_t i = 0; i < c.report.size(); ++i) {
    EXPECT_EQ(Row(12 + static_cast<int>(i)), c.report[i]);
  }
  EXPECT_EQ(Row(18), "Updating user: " + std::to_string(c.userCount) + " OK.");
  EXPECT_EQ(FirstDifference(Stored(), WithUploaded(users_, c.uploaded)), -1);
}

// With two users the valid numbers are 0 and 1, so bytes uploaded by user 2 or -1 join the
// uncounted sum, as in 10 + 20 + 30 = 60. In SumsWrap, 2147483647 + 2 = 2147483649 lies above the
// signed 32-bit range and shows as 2147483649 - 4294967296 = -2147483647, while the separate SysOp
// and user sums still fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpstatReportTest,
    ::testing::Values(
        ReportCase{"EmptyFildir",
                   2,
                   {},
                   {"A total of 0 bytes have been uploaded to the system,",
                    "not counting 0 bytes in killed/private files.",
                    "SysOp has uploaded/installed 0 bytes.", "Users have uploaded 0 bytes."},
                   {0, 0}},
        // Killed or private files only: the stale totals still go to 0.
        ReportCase{"OnlyUncountedFiles",
                   2,
                   {KilledFile(1, 10), PrivateFile(1, 20), CountedFile(-1, 30)},
                   {"A total of 0 bytes have been uploaded to the system,",
                    "not counting 60 bytes in killed/private files.",
                    "SysOp has uploaded/installed 0 bytes.", "Users have uploaded 0 bytes."},
                   {0, 0}},
        // No such user: counted for nobody, nothing written outside the file.
        ReportCase{"UploaderWithoutRecord",
                   2,
                   {CountedFile(1, 5), CountedFile(2, 9)},
                   {"A total of 5 bytes have been uploaded to the system,",
                    "not counting 9 bytes in killed/private files.",
                    "SysOp has uploaded/installed 0 bytes.", "Users have uploaded 5 bytes."},
                   {0, 5}},
        ReportCase{"EmptyUsersDat",
                   0,
                   {CountedFile(0, 5), CountedFile(1, 9)},
                   {"A total of 0 bytes have been uploaded to the system,",
                    "not counting 14 bytes in killed/private files.",
                    "SysOp has uploaded/installed 0 bytes.", "Users have uploaded 0 bytes."},
                   {}},
        // Sums wrap round as 32-bit signed numbers.
        ReportCase{
            "SumsWrap",
            2,
            {CountedFile(0, INT32_MAX), CountedFile(1, 2)},
            {"A total of -2147483647 bytes have been uploaded to the system,",
             "not counting 0 bytes in killed/private files.",
             "SysOp has uploaded/installed 2147483647 bytes.", "Users have uploaded 2 bytes."},
            {INT32_MAX, 2}}),
    [](const ::testing::TestParamInfo<ReportCase>& param) { return param.param.name; });

// Both sizes pass 65535: FILDIR has 66000 records, and the table of totals takes 16500 * 4 = 66000
// bytes. Each user gets 66000 / 16500 = 4 files of one byte, hence a total of 4.
TEST_F(UpstatTest, NoSixteenBitLimits) {
  constexpr size_t kUsers = 16500;
  constexpr size_t kEntries = 66000;
  users_ = PatternedUsers(kUsers);
  testsupport::WriteUsersFile(Bbs(), users_);
  std::vector<FildirEntry> entries;
  for (size_t n = 0; n < kEntries; ++n) {
    // The remainder stays below 16500, so it fits the signed 16-bit user number.
    entries.push_back(CountedFile(static_cast<int16_t>(n % kUsers), 1));
  }
  testsupport::WriteFildir(Bbs(), entries);
  EXPECT_EQ(Run(Bbs() + kEnter + kEnter), 0);
  EXPECT_EQ(Row(6), "There are 16500 records in USERS.DAT.");
  EXPECT_EQ(Row(7), "There are 66000 records in FILDIR");
  EXPECT_EQ(Row(18), "Updating user: 16500 OK.");
  EXPECT_EQ(FirstDifference(Stored(), WithUploaded(users_, std::vector<int32_t>(kUsers, 4))), -1);
}

// `firstRow` is the row of the step that was under way, since the error text continues that
// unfinished line.
struct ErrorCase {
  const char* name;
  enum { ecMemory, ecReadFildir, ecReadUsers, ecWriteUsers } fault;
  std::vector<std::string> lines;  // from the row of the error on
  int firstRow;
  std::vector<int32_t> uploaded;  // USERS.DAT afterwards
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class UpstatErrorTest : public UpstatTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(UpstatErrorTest, ErrorExitsWithCodeOne) {
  const ErrorCase& c = GetParam();
  switch (c.fault) {
    case ErrorCase::ecMemory:
      // 11 bytes hold 11 / 4 = 2 whole totals, one too few for three users.
      dos_.SetLargestFreeBlock(4 * 3 - 1);
      break;
    case ErrorCase::ecReadFildir:
      dos_.FailReadNumber("FILDIR", 1);
      break;
    case ErrorCase::ecReadUsers:
      // The record count comes from the file's size, not from a read. The first read is therefore
      // the one in the update, and the fault shows only after the report.
      dos_.FailReadNumber("USERS.DAT", 1);
      break;
    case ErrorCase::ecWriteUsers:
      dos_.FailWriteNumber("USERS.DAT", 1);
      break;
  }
  // An error exit returns before the loop that empties the keyboard, so the K stays unread.
  EXPECT_EQ(Run(Bbs() + kEnter + kEnter + "K"), 1);
  for (size_t i = 0; i < c.lines.size(); ++i) {
    EXPECT_EQ(Row(c.firstRow + static_cast<int>(i)), c.lines[i]);
  }
  // Every case lists its closing blank row as a line, which puts the cursor just below the list.
  EXPECT_EQ(console_.CursorRow(), c.firstRow + static_cast<int>(c.lines.size()));
  EXPECT_EQ(RowOf("Update completed (wasn't that fast?)!"), 0);
  // An empty `uploaded` puts in no totals, so the stored records must equal those SetUp wrote.
  EXPECT_EQ(FirstDifference(Stored(), WithUploaded(users_, c.uploaded)), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpstatErrorTest,
    ::testing::Values(
        ErrorCase{"Memory",
                  ErrorCase::ecMemory,
                  {"Allocating memory...Error #3!", "Not enough memory for filescan.", ""},
                  8,
                  {}},
        ErrorCase{"ReadFildir",
                  ErrorCase::ecReadFildir,
                  {"Scanning FILDIR...Error #2!", "Disk read error reading FILDIR.", ""},
                  10,
                  {}},
        // The three users are one block: none is rewritten. The error
        // overwrites the counter.
        ErrorCase{"ReadUsers",
                  ErrorCase::ecReadUsers,
                  {"Updating user: Error #1!", "Disk read error reading USERS.DAT.", ""},
                  18,
                  {}},
        ErrorCase{"WriteUsers",
                  ErrorCase::ecWriteUsers,
                  {"Updating user: Error #4!", "Disk write error writing USERS.DAT.", ""},
                  18,
                  {}}),
    [](const ::testing::TestParamInfo<ErrorCase>& param) { return param.param.name; });

// The counterpart of the Memory case: 12 / 4 = 3 totals, exactly as many as there are users.
TEST_F(UpstatTest, MemoryForExactlyTheTableIsEnough) {
  dos_.SetLargestFreeBlock(4 * 3);
  EXPECT_EQ(Run(Bbs() + kEnter + kEnter), 0);
  EXPECT_EQ(Row(8), "Allocating memory...OK.");
}

}  // namespace
}  // namespace kw::upstat
