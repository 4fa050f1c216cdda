/*
 * Checks the page by looking for exact pieces of markup in the finished HTML. The fixture writes
 * the test board, surveys it and builds the page anew for each of its tests; these cut out a
 * section by its id and search it for rows put together by the small helpers. The helpers repeat
 * the tags and classes of report_page.cpp, so a change of markup there has to be made here too.
 * The expected numbers follow from the board that testboard::WriteBoard sets up. The last two
 * tests do without the fixture: one tries the escaping alone, the other a board without callers or
 * log.
 */
#include "tools/report/report_page.h"

#include <gtest/gtest.h>

#include <string>

#include "common/cp865.h"
#include "testsupport/door/engine/door_test_fixture.h"
#include "tools/report/report_test_board.h"

namespace kw::report {
namespace {

using doortest::Count;
using doortest::DoorTestFixture;

class ReportPageTest : public ::testing::Test {
 protected:
  // The board must be written before it is surveyed. The page is a finished string, so files
  // changed later in a test would not show in it.
  void SetUp() override {
    testboard::WriteBoard(f);
    page = ReportPage(SurveyBoard(f.context));
  }
  // The page's section `id`, up to its end.
  std::string Section(const std::string& id) const {
    // Ends at the first closing tag, which is right only while sections are not nested. An unknown
    // id gives an empty string, so the searches in it fail instead of finding the text elsewhere
    // on the page.
    const size_t at = page.find("<section id=\"" + id + "\">");
    if (at == std::string::npos) return {};
    return page.substr(at, page.find("</section>", at) - at);
  }
  static std::string Row(const std::string& label, int count) {
    return "<tr><th scope=\"row\">" + label + "</th><td class=\"n\">" + std::to_string(count) +
           "</td></tr>";
  }
  // Joins the cells with nothing between, so a match means a whole row with just these cells in
  // this order.
  static std::string Cells(const std::vector<std::string>& cells) {
    std::string row = "<tr>";
    for (const std::string& cell : cells) row += cell;
    return row + "</tr>";
  }
  static std::string N(int64_t n) { return "<td class=\"n\">" + std::to_string(n) + "</td>"; }
  // Takes the name as it stands in the HTML, already escaped.
  static std::string Name(const std::string& html) {
    return "<td class=\"name\">" + html + "</td>";
  }

  DoorTestFixture f;
  std::string page;
};

TEST_F(ReportPageTest, ShowsTheBoardTheDateAndTheCallers) {
  EXPECT_NE(page.find("<title>Test Board - board report 2027-01-02</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Test Board</h1>"), std::string::npos);
  EXPECT_NE(page.find("Board report of 2027-01-02 12:00"), std::string::npos);
  EXPECT_NE(page.find("<strong id=\"callers\">11</strong> callers"), std::string::npos);
}

TEST_F(ReportPageTest, ShowsTheCallersByAccessAndState) {
  const std::string access = Section("access");
  EXPECT_NE(access.find(Row("Download and open access", 3)), std::string::npos);
  EXPECT_NE(access.find(Row("Download access only", 3)), std::string::npos);
  EXPECT_NE(access.find(Row("Open access only", 1)), std::string::npos);
  EXPECT_NE(access.find(Row("Neither", 4)), std::string::npos);
  const std::string states = Section("states");
  EXPECT_NE(states.find(Row("Ordinary rules", 7)), std::string::npos);
  EXPECT_NE(states.find(Row("Frozen", 1)), std::string::npos);
  EXPECT_NE(states.find(Row("Immune to the rules", 1)), std::string::npos);
  EXPECT_NE(states.find(Row("Administrators, SysOp and CoSysOps", 2)), std::string::npos);
}

TEST_F(ReportPageTest, DrawsTheHistogramWithBothThresholds) {
  const std::string histogram = Section("histogram");
  // The callers per bin, 11 in all, like the number in the page's head.
  const int counts[] = {1, 3, 2, 1, 1, 0, 0, 1, 0, 1, 0, 1};
  for (int i = 0; i < 12; ++i) {
    const int from = -50 + 50 * i;
    EXPECT_NE(histogram.find(Cells(
                  {"<td>" + std::to_string(from) + " to " + std::to_string(from + 49) + "</td>",
                   N(counts[i])})),
              std::string::npos)
        << from;
  }
  // Twelve bars although four of the bins are empty: an empty bin keeps a rectangle of height 0.
  EXPECT_EQ(Count(histogram, "<rect "), 12u);
  // 12 bins of 50 from -50 over 584 units from x 8: 100 at 154, 300 at 348.7.
  EXPECT_NE(histogram.find("<line x1=\"154.0\" y1=\"12.0\" x2=\"154.0\""), std::string::npos);
  EXPECT_NE(histogram.find(">download access 100</text>"), std::string::npos);
  // The second threshold starts 11 units below the first, at 23 instead of 12.
  EXPECT_NE(histogram.find("<line x1=\"348.7\" y1=\"23.0\" x2=\"348.7\""), std::string::npos);
  EXPECT_NE(histogram.find(">open access 300</text>"), std::string::npos);
}

TEST_F(ReportPageTest, ListsTheNearestAndTheBiggest) {
  const std::string near = Section("near");
  EXPECT_EQ(Count(near, "<tr>"), 7u);  // a heading and six callers
  const auto total = [](int n) { return "<td class=\"n wide\">" + std::to_string(n) + "</td>"; };
  // The total and the points short add up to the threshold: 90 + 10 is the 100 for download
  // access, and 120 + 180 below is the 300 for open access.
  EXPECT_NE(near.find(Cells({Name("Cy"), "<td>download access</td>", N(10), total(90)})),
            std::string::npos);
  EXPECT_NE(near.find(Cells({Name("Bo"), "<td>open access</td>", N(180), total(120)})),
            std::string::npos);
  const std::string up = Section("uploaders");
  // A heading and eight callers, so rank 8 below is the last row.
  EXPECT_EQ(Count(up, "<tr>"), 9u);
  EXPECT_NE(up.find(Cells({N(1), Name("Sysop"), N(50), N(5000000)})), std::string::npos);
  EXPECT_NE(up.find(Cells({N(8), Name("Eve"), N(1), N(100)})), std::string::npos);
  const std::string down = Section("downloaders");
  EXPECT_EQ(Count(down, "<tr>"), 4u);
  EXPECT_NE(down.find(Cells({N(1), Name("Bo"), N(20), N(2000000)})), std::string::npos);
  EXPECT_NE(down.find(Cells({N(3), Name("Ivy"), N(1), N(10)})), std::string::npos);
}

TEST_F(ReportPageTest, CountsTheTimeLimits) {
  const std::string bbs = Section("bbs-time");
  // One search for all four rows up to the table's end: this checks their order by minutes and
  // that no limit follows 999. The counts add up to the 11 callers.
  EXPECT_NE(bbs.find(Cells({"<td>30</td>", N(1)}) + Cells({"<td>60</td>", N(7)}) +
                     Cells({"<td>90</td>", N(2)}) + Cells({"<td>999</td>", N(1)}) + "</table>"),
            std::string::npos);
  const std::string file = Section("file-time");
  // All 11 callers are counted although the file time table is not used; the note comes in
  // addition to the counts.
  EXPECT_NE(file.find(Cells({"<td>30</td>", N(11)}) + "</table>"), std::string::npos);
  EXPECT_NE(file.find("The time table is not used"), std::string::npos);
}

TEST_F(ReportPageTest, CountsTheLogsDays) {
  const std::string log = Section("log");
  EXPECT_EQ(Count(log, "<tr>"), 4u);  // a heading and the three days with changes
  // The first of the 30 days that end on 2027-01-02: 28 days in December and 2 in January. A
  // window one day too short would lose this row.
  EXPECT_NE(
      log.find(Cells({"<td>2026-12-04</td>", N(0), N(0), N(0), N(0), N(1), N(0), N(0), N(0)})),
      std::string::npos);
  EXPECT_NE(
      log.find(Cells({"<td>2027-01-01</td>", N(0), N(1), N(0), N(1), N(0), N(1), N(2), N(0)})),
      std::string::npos);
  EXPECT_NE(
      log.find(Cells({"<td>2027-01-02</td>", N(2), N(0), N(1), N(0), N(0), N(0), N(0), N(1)})),
      std::string::npos);
  // One line only, so this also checks the singular wording.
  EXPECT_NE(log.find("1 line of KW.LOG is not of the log's form"), std::string::npos);
}

TEST_F(ReportPageTest, ShowsCallersNamesAsTextOnly) {
  EXPECT_NE(page.find(Name("&lt;script&gt;alert(1)&lt;/script&gt;")), std::string::npos);
  EXPECT_NE(page.find(Name("Dee &quot;Q&quot; O&#39;Neil")), std::string::npos);
  // HTML takes tags and attributes in either case, so the page is searched in lower case.
  std::string lower = page;
  // The cast is needed because the bytes of UTF-8 letters can be negative as char, which
  // std::tolower must not be given.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Signs of a raw name, a script or something fetched from elsewhere. The page's own policy line
  // passes: it has http-equiv without a colon, and default-src without an equals sign.
  for (const std::string banned :
       {"<script", "dee \"q", "http:", "https:", " src=", "<link", "@import", "url(", "<iframe",
        "<img", "onerror", "onload", "javascript:"}) {
    EXPECT_EQ(lower.find(banned), std::string::npos) << banned;
  }
}

TEST(HtmlText, ConvertsCp865AndEscapes) {
  // The name goes to CP865 and must come back as the same UTF-8, with its letters whole after the
  // escaping.
  EXPECT_EQ(HtmlText(Utf8ToCp865("Bjørn Ås")), "Bjørn Ås");
  EXPECT_EQ(HtmlText("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&#39;");
  // A control byte shows as the PC's glyph, never as itself.
  EXPECT_EQ(HtmlText("\x1B[2J"), "←[2J");
}

TEST(ReportPage, WithoutLogOrCallersSaysSo) {
  DoorTestFixture f;
  testboard::WriteBoard(f);
  // Board and log are changed before the survey, which is why this test has its own fixture
  // object. The page must come out whole here too, with no bins to scale and no days to draw.
  f.WriteBbsUsers({});
  f.Remove("KW.LOG");
  const std::string page = ReportPage(SurveyBoard(f.context));
  EXPECT_NE(page.find("<strong id=\"callers\">0</strong>"), std::string::npos);
  EXPECT_NE(page.find("No callers."), std::string::npos);
  EXPECT_NE(page.find("There is no KW.LOG."), std::string::npos);
}

}  // namespace
}  // namespace kw::report
