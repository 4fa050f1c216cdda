#include "platform/hosted/whole_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace kw::platform::hosted {
namespace {

using testsupport::TempDir;

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Runs `work` in a child process under a file-size limit of `limit` bytes
// (the limit would hit the test runner too), SIGXFSZ ignored as the programs
// ignore it, and returns what it returned; -100 when the child did not end
// by itself.
int UnderSizeLimit(rlim_t limit, const std::function<int()>& work) {
  const pid_t child = fork();
  if (child < 0) return -100;
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit sizeLimit{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &sizeLimit) != 0) _exit(101);
    _exit(work() & 0xFF);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -100;
  return WEXITSTATUS(status);
}

// `path` opened with `flags`, at `position`; -1 when either fails.
int OpenAt(const std::string& path, int flags, off_t position) {
  const int descriptor = open(path.c_str(), flags);
  if (descriptor >= 0 && lseek(descriptor, position, SEEK_SET) != position) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

struct TornCase {
  const char* title;
  std::string before;  // the file
  WriteStart start;    // as the writer knows it
  std::string data;
  rlim_t limit;
  int openFlags;
  std::string after;  // the file once the failed write is undone
};

void PrintTo(const TornCase& c, std::ostream* out) { *out << c.title; }

class WholeWriteTornTest : public ::testing::TestWithParam<TornCase> {};

// Each write fails at the limit partway; the file is left as it was, or as
// the other writer left it, and the position is where the write began.
TEST_P(WholeWriteTornTest, IsUndone) {
  const TornCase& c = GetParam();
  TempDir temp;
  temp.WriteFile("KW.CMT", c.before);
  const std::string path = temp / "KW.CMT";
  const int result = UnderSizeLimit(c.limit, [&] {
    const int descriptor = OpenAt(path, c.openFlags, c.start.position);
    if (descriptor < 0) return 1;
    const WriteFailure failure = WriteWhole(descriptor, c.start, Bytes(c.data));
    if (failure.errorNumber != EFBIG || failure.call != HostCall::hcWrite) return 3;
    if (lseek(descriptor, 0, SEEK_CUR) != c.start.position) return 4;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(temp.ReadFile("KW.CMT"), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WholeWriteTornTest,
    ::testing::Values(
        // Rewrites "cdef" and goes on past the limit: "cdef" put back.
        TornCase{"RewritesAndAppends",
                 "0123456789abcdef",
                 {12, 16},
                 "CDEFGHIJKLMN",
                 20,
                 O_RDWR,
                 "0123456789abcdef"},
        TornCase{"Appends", "0123456789", {10, 10}, "ABCDEFGHIJKLMN", 16, O_RDWR, "0123456789"},
        // Begun past the end: the gap it left is cut off too.
        TornCase{"BegunPastTheEnd", "0123456789", {14, 10}, "ABCDEFGH", 18, O_RDWR, "0123456789"},
        // Another writer has grown the file since its size was known: what
        // lies past the bytes this write reached is not cut.
        TornCase{"AnotherWritersBytesBeyond",
                 "0123456789ABCDEFGHIJKLMNOPQRST",
                 {10, 10},
                 "abcdefghijklmn",
                 20,
                 O_RDWR,
                 "0123456789abcdefghijKLMNOPQRST"},
        // What a write-only descriptor rewrote cannot be kept; what it
        // appended is still cut off.
        TornCase{"WriteOnly", "0123456789", {8, 10}, "abcdefgh", 12, O_WRONLY, "01234567ab"}),
    [](const ::testing::TestParamInfo<TornCase>& param) { return param.param.title; });

TEST(WholeWrite, WritesAllOfIt) {
  TempDir temp;
  temp.WriteFile("KW.LOG", "first line\n");
  const std::string path = temp / "KW.LOG";
  // Rewriting the last bytes and going on past the end is one write.
  const int descriptor = OpenAt(path, O_RDWR, 6);
  ASSERT_GE(descriptor, 0);
  const std::vector<uint8_t> data = Bytes("LINE\nsecond line\n");
  const WriteFailure failure = WriteWhole(descriptor, {6, 11}, data);
  EXPECT_EQ(failure.errorNumber, 0);
  EXPECT_EQ(lseek(descriptor, 0, SEEK_CUR), 6 + static_cast<off_t>(data.size()));
  close(descriptor);
  EXPECT_EQ(temp.ReadFile("KW.LOG"), "first LINE\nsecond line\n");
}

TEST(WholeWrite, AFileThatCannotBeWrittenIsLeftAlone) {
  TempDir temp;
  temp.WriteFile("KW.CFG", "config");
  const std::string path = temp / "KW.CFG";
  const int descriptor = OpenAt(path, O_RDONLY, 4);
  ASSERT_GE(descriptor, 0);
  const WriteFailure failure = WriteWhole(descriptor, {4, 6}, Bytes("URED"));
  EXPECT_EQ(failure.errorNumber, EBADF);
  EXPECT_EQ(failure.call, HostCall::hcWrite);
  EXPECT_EQ(lseek(descriptor, 0, SEEK_CUR), 4);
  close(descriptor);
  EXPECT_EQ(temp.ReadFile("KW.CFG"), "config");
}

}  // namespace
}  // namespace kw::platform::hosted
