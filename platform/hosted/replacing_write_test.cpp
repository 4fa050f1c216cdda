/*
 * Runs WriteReplacing against real files, links and pipes in a TempDir. The tests follow its
 * branches: a regular or absent target is replaced by renaming a temporary file, a link is
 * followed to its end first, a pipe is written into directly, and a directory is refused. An empty
 * string returned means success, so failures are compared as text.
 */
#include "platform/hosted/replacing_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testsupport/temp_dir.h"

namespace kw::platform::hosted {
namespace {

using testsupport::TempDir;
namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(ReplacingWriteTest, ANewFileIsMadeAndAnOldOneReplacedKeepingItsPermissions) {
  TempDir temp;
  // The umask is fixed because a new file's mode is worked out from it: 0666 without 022 is the
  // 0644 expected below. It belongs to the whole process, so the old value is put back afterwards.
  const mode_t mask = umask(022);
  EXPECT_EQ(WriteReplacing(temp / "report.html", "<p>one</p>"), "");
  EXPECT_EQ(temp.ReadFile("report.html"), "<p>one</p>");
  EXPECT_EQ(ModeOf(temp / "report.html"), 0644u);

  ASSERT_EQ(chmod((temp / "report.html").c_str(), 0640), 0);
  EXPECT_EQ(WriteReplacing(temp / "report.html", "<p>two</p>"), "");
  EXPECT_EQ(temp.ReadFile("report.html"), "<p>two</p>");
  EXPECT_EQ(ModeOf(temp / "report.html"), 0640u) << "the SysOp's permissions stay";
  umask(mask);
  // One entry, report.html, must remain after two writes; a leftover temporary file would make it
  // two.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1)
      << "no file of the write is left beside it";
}

TEST(ReplacingWriteTest, ALinkStaysAndTheFileItLeadsToIsReplaced) {
  TempDir temp;
  temp.WriteFile("www/board.html", "old");
  fs::create_directory_symlink("www", temp.path() / "site");
  fs::create_directory(temp.path() / "links");
  // A relative target counts from the link's own directory, links, not from the working directory;
  // it then passes through site, a link to a directory, to reach www/board.html.
  fs::create_symlink("../site/board.html", temp.path() / "links" / "now.html");
  EXPECT_EQ(WriteReplacing(temp / "links/now.html", "new"), "");
  EXPECT_TRUE(fs::is_symlink(temp.path() / "links" / "now.html"));
  EXPECT_EQ(temp.ReadFile("www/board.html"), "new");

  // A link whose file is not there yet makes it.
  fs::create_symlink("www/bulletin.ans", temp.path() / "bulletin.ans");
  EXPECT_EQ(WriteReplacing(temp / "bulletin.ans", "ansi"), "");
  EXPECT_TRUE(fs::is_symlink(temp.path() / "bulletin.ans"));
  EXPECT_EQ(temp.ReadFile("www/bulletin.ans"), "ansi");

  // This link names itself, so each step of following it arrives at the same path until the limit
  // on links ends the loop with ELOOP.
  fs::create_symlink("round", temp.path() / "round");
  EXPECT_NE(WriteReplacing(temp / "round", "x"), "");
  EXPECT_TRUE(fs::is_symlink(temp.path() / "round"));
}

TEST(ReplacingWriteTest, WhatIsNotAFileIsWrittenIntoAndADirectoryRefused) {
  TempDir temp;
  int ends[2] = {};
  ASSERT_EQ(pipe(ends), 0);
  // /dev/stdout of a run whose output goes to a pipe.
  const std::string stdoutLink = "/proc/self/fd/" + std::to_string(ends[1]);
  EXPECT_EQ(WriteReplacing(stdoutLink, "through"), "");
  close(ends[1]);
  char got[16] = {};
  // "through" is 7 bytes and the buffer was zeroed, so the text is still terminated when it
  // becomes a string.
  EXPECT_EQ(read(ends[0], got, sizeof got), 7);
  EXPECT_EQ(std::string(got), "through");
  close(ends[0]);

  // A named pipe a bulletin reader listens on.
  const std::string fifo = temp / "bulletin.pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader must be there first: opening a FIFO for writing alone blocks until one exists, and
  // O_NONBLOCK lets this open return without a writer.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(WriteReplacing(fifo, "ansi"), "");
  EXPECT_EQ(read(reader, got, sizeof got), 4);
  close(reader);
  EXPECT_TRUE(fs::is_fifo(fifo)) << "not replaced by a file";

  fs::create_directory(temp.path() / "html");
  EXPECT_EQ(WriteReplacing(temp / "html", "x"), "Is a directory");
}

}  // namespace
}  // namespace kw::platform::hosted
