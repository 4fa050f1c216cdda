/*
 * Runs TextFileReader over files held in a simulated Dos and compares the lines that come out with
 * the expected lists. ReadAll drives each test: it writes the bytes to a file, opens it, reads to
 * the end or to a failure and closes it. The tests cover line ends, the keep limit, text that
 * crosses the reader's buffer, and failed reads.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/memory_dos.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_dos.h"

namespace kw::platform {
namespace {

using Lines = std::vector<std::string>;

// Must match the size of the reader's buffer, or the boundary tests below no longer put their CR
// on the last byte of a read.
constexpr size_t kBufferSize = 4096;  // TextFileReader's read size
// Stands in the result list for a failed read, so no test text may hold this as a line of its own.
const std::string kError = "<error>";

class TextFileTest : public ::testing::Test {
 protected:
  // Every line of a file holding `bytes`, read with `keep`; a failed read
  // ends the list with kError.
  Lines ReadAll(const std::string& bytes, size_t keep = 255) {
    // Rewrites the same file at each call, so one test can call ReadAll several times with
    // different bytes.
    files_.WriteFile("/KW/KWCONFIG.TXT", bytes);
    const DosResult<FileHandle> file = dos_.Open("C:\\KW\\KWCONFIG.TXT", omReadDenyNone);
    EXPECT_TRUE(file.ok());
    TextFileReader reader(dos_, file.value);
    Lines lines;
    std::string line;
    for (;;) {
      const TextFileReader::LineResult result = reader.ReadLine(line, keep);
      if (result == TextFileReader::LineResult::lrEnd) break;
      if (result == TextFileReader::LineResult::lrError) {
        lines.push_back(kError);
        EXPECT_EQ(reader.ReadLine(line, keep), TextFileReader::LineResult::lrError)
            << "a failure stays a failure";
        break;
      }
      lines.push_back(line);
    }
    // Asks once more after the loop, since both outcomes must last: the end stays the end and a
    // failure stays a failure. The empty check comes first because back() on an empty list is
    // undefined.
    EXPECT_EQ(reader.ReadLine(line, keep), lines.empty() || lines.back() != kError
                                               ? TextFileReader::LineResult::lrEnd
                                               : TextFileReader::LineResult::lrError);
    EXPECT_EQ(dos_.Close(file.value), deOk);
    return lines;
  }

  // The order matters: dos_ is built from the two members above it, so they must be constructed
  // before it and destroyed after it.
  sim::MemoryDos files_;
  sim::SimClock clock_;
  sim::SimDos dos_{files_, clock_};
};

struct LineCase {
  const char* title;
  std::string bytes;
  Lines expected;
};

class TextFileLinesTest : public TextFileTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TextFileLinesTest, SplitsAtLineEnds) {
  EXPECT_EQ(ReadAll(GetParam().bytes), GetParam().expected);
}

// Titles become test names, so they must be unique and hold letters, digits or underscores. In
// CrBeforeCrLf the first CR is followed by another CR and stays in the line; the second belongs to
// the line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileLinesTest,
    ::testing::Values(LineCase{"Empty", "", {}}, LineCase{"CrLf", "one\r\ntwo\r\n", {"one", "two"}},
                      LineCase{"Lf", "one\ntwo\n", {"one", "two"}},
                      LineCase{"LastLineWithoutEnd", "one\ntwo", {"one", "two"}},
                      LineCase{"EmptyLines", "\r\n\n\r\n", {"", "", ""}},
                      LineCase{"BareCrInsideLine", "a\rb\r\n", {"a\rb"}},
                      LineCase{"CrBeforeCrLf", "a\r\r\nb", {"a\r", "b"}},
                      LineCase{"BareCrAtEnd", "a\r", {"a\r"}},
                      LineCase{"LfCr", "a\n\rb\n", {"a", "\rb"}},
                      LineCase{"CtrlZEndsText", "35\x1A junk\r\nmore\r\n", {"35"}},
                      LineCase{"CtrlZAfterLastLine", "1\r\n2\r\n\x1A", {"1", "2"}},
                      LineCase{"CtrlZAlone", "\x1A", {}}),
    [](const ::testing::TestParamInfo<LineCase>& param) { return std::string(param.param.title); });

TEST_F(TextFileTest, KeepsAtMostKeepCharactersAndDropsTheRest) {
  EXPECT_EQ(ReadAll("abcdef\r\nxy\r\n", 3), (Lines{"abc", "xy"}));
  // The line is exactly as long as the limit, so its CR LF must still be taken as a line end and
  // not as dropped text.
  EXPECT_EQ(ReadAll("abc\r\nd", 3), (Lines{"abc", "d"}));
  EXPECT_EQ(ReadAll("ab\rcd\r\nz", 3), (Lines{"ab\r", "z"})) << "a bare CR counts";
  // With a limit of 0 the lines are still counted: two lines, both empty.
  EXPECT_EQ(ReadAll("abc\ndef", 0), (Lines{"", ""}));
  EXPECT_EQ(ReadAll(std::string(300, 'x') + "\r\n5\r\n"), (Lines{std::string(255, 'x'), "5"}));
}

TEST_F(TextFileTest, LineEndsAcrossReadsAreFound) {
  const std::string first(kBufferSize - 1, 'a');  // its CR is the last byte of the first read
  EXPECT_EQ(ReadAll(first + "\r\nnext", kBufferSize * 2), (Lines{first, "next"}));
  const std::string bare(kBufferSize - 1, 'b');  // a bare CR at the end of a read
  EXPECT_EQ(ReadAll(bare + "\rc\n", kBufferSize * 2), (Lines{bare + "\rc"}));
  // 12295 characters, so the dropped part runs over several buffer fills before the line end is
  // found.
  const std::string longLine(3 * kBufferSize + 7, 'c');
  EXPECT_EQ(ReadAll(longLine + "\r\ntail\r\n"), (Lines{std::string(255, 'c'), "tail"}));
}

TEST_F(TextFileTest, FailedReadIsAnErrorFromThenOn) {
  dos_.FailReadNumber("kwconfig.txt", 1);
  EXPECT_EQ(ReadAll("1\r\n2\r\n"), (Lines{kError}));

  // The second read fails: the lines of the first come out, the line that
  // crosses into the second does not.
  const std::string first(kBufferSize - 2, 'x');
  dos_.FailReadNumber("KWCONFIG.TXT", 2);
  EXPECT_EQ(ReadAll("1\r\n" + first + "\r\nlast\r\n"), (Lines{"1", kError}));
}

}  // namespace
}  // namespace kw::platform
