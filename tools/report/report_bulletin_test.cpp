#include "tools/report/report_bulletin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/cp865.h"
#include "testsupport/door/engine/door_test_fixture.h"
#include "tools/report/report_test_board.h"

namespace kw::report {
namespace {

using doortest::DoorTestFixture;

const std::filesystem::path kTestData = std::filesystem::path(__FILE__).parent_path() / "testdata";

// The golden bulletins were written by the program once, with
// KW_WRITE_GOLDEN=1 set, and read by eye; a change to the bulletin shows
// here as a change to review the same way.
std::string Golden(const std::string& name, const std::string& made) {
  const std::filesystem::path path = kTestData / name;
  if (std::getenv("KW_WRITE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << made;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class ReportBulletinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testboard::WriteBoard(f);
    report = SurveyBoard(f.context);
  }
  DoorTestFixture f;
  BoardReport report;
};

TEST_F(ReportBulletinTest, MatchesTheGoldenBytes) {
  const std::string coloured = ReportBulletin(report, true);
  EXPECT_EQ(coloured, Golden("bulletin.ans", coloured));
  const std::string plain = ReportBulletin(report, false);
  EXPECT_EQ(plain, Golden("bulletin.txt", plain));
}

TEST_F(ReportBulletinTest, PlainHoldsNoEscapeAndTheSameText) {
  const std::string plain = ReportBulletin(report, false);
  EXPECT_EQ(plain.find('\x1B'), std::string::npos);
  // The coloured one is the plain one with colour sequences put in.
  std::string stripped;
  const std::string coloured = ReportBulletin(report, true);
  for (size_t i = 0; i < coloured.size(); ++i) {
    if (coloured[i] == '\x1B') {
      i = coloured.find('m', i);
      continue;
    }
    stripped += coloured[i];
  }
  EXPECT_EQ(stripped, plain);
}

TEST_F(ReportBulletinTest, FitsEightyColumnsAndShowsTheTopTen) {
  const std::string plain = ReportBulletin(report, false);
  size_t lines = 0;
  for (size_t at = 0; at < plain.size();) {
    const size_t end = plain.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    EXPECT_LE(end - at, 79u) << plain.substr(at, end - at);
    at = end + 2;
    ++lines;
  }
  EXPECT_EQ(lines, 3u + 10u + 1u);  // title, rule, headings, ten rows, rule
  EXPECT_NE(plain.find("\r\n 1. Sysop                         500    1. Sysop                  50"
                       "     4882\r\n"),
            std::string::npos);
  EXPECT_NE(plain.find("\r\n10. Hal                             0\r\n"), std::string::npos);
  EXPECT_EQ(plain.find("Ivy"), std::string::npos);  // the eleventh total, and no upload
  // Eve's 100 bytes are 0 KB; the name column is cut.
  EXPECT_NE(plain.find("8. Eve                     1        0\r\n"), std::string::npos);
  EXPECT_NE(plain.find(" 7. <script>alert(1)</script       70    7. <script>alert(1)</s"),
            std::string::npos);
}

TEST_F(ReportBulletinTest, ShowsAControlByteInANameAsAQuestionMark) {
  f.WriteBbsUsers({testboard::Caller("Evil\x1B[2J\x07", 99, 0, 5)});
  const std::string coloured = ReportBulletin(SurveyBoard(f.context), true);
  EXPECT_NE(coloured.find("Evil?[2J?"), std::string::npos);
  EXPECT_EQ(coloured.find("\x1B[2J"), std::string::npos);
  EXPECT_EQ(coloured.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace kw::report
