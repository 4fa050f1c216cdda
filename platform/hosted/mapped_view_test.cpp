#include "platform/hosted/mapped_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/hosted/hosted_dos.h"
#include "testsupport/temp_dir.h"

namespace kw::platform::hosted {
namespace {

using testsupport::TempDir;

std::string Text(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Three pages and a bit, each byte telling where it lies.
std::string PagesOfBytes() {
  std::string bytes(3 * 4096 + 100, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return bytes;
}

TEST(MappedViewTest, HostedDosMapsAFileFromAnyOffsetAndMovesThePositionPastIt) {
  TempDir temp;
  const std::string bytes = PagesOfBytes();
  temp.WriteFile("USERS.DAT", bytes);
  HostedDos dos(nullptr);
  const DosResult<FileHandle> file = dos.Open(temp / "USERS.DAT", omReadDenyNone);
  ASSERT_TRUE(file.ok());

  // Across a page boundary, from the middle of a page.
  DosResult<FileView> view = dos.View(file.value, 4000, 5000);
  ASSERT_TRUE(view.ok());
  EXPECT_TRUE(view.value.mapped());
  EXPECT_EQ(Text(view.value.bytes()), bytes.substr(4000, 5000));
  uint8_t next[3] = {};
  ASSERT_EQ(dos.Read(file.value, next).value, 3u);
  EXPECT_EQ(Text(next), bytes.substr(9000, 3));

  EXPECT_EQ(Text(dos.View(file.value, 12000, 4096).value.bytes()), bytes.substr(12000))
      << "fewer at the end";
  const DosResult<FileView> past = dos.View(file.value, 20000, 10);
  ASSERT_TRUE(past.ok());
  EXPECT_EQ(past.value.size(), 0u);
  EXPECT_EQ(dos.Close(file.value), deOk);
  EXPECT_EQ(Text(view.value.bytes()), bytes.substr(4000, 5000))
      << "the pages stay while the view lasts";
}

TEST(MappedViewTest, AWriteOnlyHandleIsRefusedAsReadingItIs) {
  TempDir temp;
  temp.WriteFile("KW.LOG", "line\n");
  HostedDos dos(nullptr);
  const DosResult<FileHandle> file = dos.Open(temp / "KW.LOG", 0x41);  // write only, deny none
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(dos.View(file.value, 0, 4).error, deAccessDenied);
  EXPECT_EQ(dos.Close(file.value), deOk);
}

TEST(MappedViewTest, WhatCannotBeMappedIsLeftToACopyAndWhatCannotBeReadIsAnError) {
  int ends[2] = {};
  ASSERT_EQ(pipe(ends), 0);
  const MappedView fromPipe = MapForReading(ends[0], 0, 4);
  EXPECT_FALSE(fromPipe.view);
  EXPECT_EQ(fromPipe.error, 0) << "a copy is read instead";
  close(ends[0]);
  close(ends[1]);

  // Pages past the end of the file, as when it was cut since its size was
  // read: an error now, not a SIGBUS at the first read.
  TempDir temp;
  temp.WriteFile("USERS.DAT", "short");
  const int descriptor = open((temp / "USERS.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  const MappedView cut = MapForReading(descriptor, 0, 3 * 4096);
  EXPECT_FALSE(cut.view);
  EXPECT_EQ(cut.error, EIO);
  const MappedView whole = MapForReading(descriptor, 1, 4);
  ASSERT_TRUE(whole.view);
  EXPECT_EQ(Text(whole.view->bytes()), "hort");
  close(descriptor);
}

}  // namespace
}  // namespace kw::platform::hosted
