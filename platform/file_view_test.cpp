/*
 * Checks that a view gives mapped pages back exactly once however it is moved, and that a
 * simulated DOS which cannot map answers View with a copy. The first test passes its own unmap
 * function, which records its calls in two file-level variables, so the count is reset before use.
 * The fixture's test goes through a real open handle, so it also sees the file position and the
 * errors View returns.
 */
#include "platform/file_view.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/dos.h"
#include "platform/sim/memory_dos.h"
#include "platform/sim/sim_clock.h"
#include "platform/sim/sim_dos.h"

namespace kw::platform {
namespace {

std::string Text(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// The pages given back, and how often.
int unmapped = 0;
void* unmappedPages = nullptr;
void CountUnmap(void* pages, size_t /*length*/) {
  ++unmapped;
  unmappedPages = pages;
}

TEST(FileViewTest, MappedPagesAreGivenBackOnceByWhicheverViewHoldsThem) {
  unmapped = 0;
  static uint8_t pages[16] = {'a', 'b', 'c', 'd'};
  {
    // The view shows two bytes from the second on, "bc", yet the unmap call must get the start of
    // the pages, not of those bytes.
    FileView view(std::span<const uint8_t>(pages + 1, 2), pages, sizeof pages, CountUnmap);
    EXPECT_TRUE(view.mapped());
    FileView moved(std::move(view));
    EXPECT_EQ(Text(moved.bytes()), "bc");
    EXPECT_FALSE(view.mapped());  // NOLINT(bugprone-use-after-move): moved from is empty
    EXPECT_EQ(view.size(), 0u);
    // The second half of the array stands for another mapping, so the address tells which one was
    // given back.
    FileView other(std::span<const uint8_t>(pages, 1), pages + 8, 8, CountUnmap);
    other = std::move(moved);
    EXPECT_EQ(unmapped, 1) << "the pages `other` held go when it takes new ones";
    EXPECT_EQ(unmappedPages, pages + 8);
    EXPECT_EQ(Text(other.bytes()), "bc");
  }
  // Three views end here, but only `other` still holds pages, so the count goes from 1 to 2.
  EXPECT_EQ(unmapped, 2);
  EXPECT_EQ(unmappedPages, pages);
}

class DosViewTest : public ::testing::Test {
 protected:
  FileHandle Open(const std::string& bytes) {
    files_.WriteFile("/MAIN/USERS.DAT", bytes);
    const DosResult<FileHandle> file = dos_.Open("C:\\MAIN\\USERS.DAT", omReadDenyNone);
    EXPECT_TRUE(file.ok());
    return file.value;
  }

  sim::MemoryDos files_;
  sim::SimClock clock_;
  // Built from the two members above, which must therefore be declared first.
  sim::SimDos dos_{files_, clock_};
};

TEST_F(DosViewTest, AMachineThatCannotMapGivesACopyAndLeavesThePositionAfterIt) {
  const FileHandle file = Open("0123456789");
  DosResult<FileView> view = dos_.View(file, 3, 4);
  ASSERT_TRUE(view.ok());
  EXPECT_FALSE(view.value.mapped());
  EXPECT_EQ(Text(view.value.bytes()), "3456");
  uint8_t next[2] = {};
  ASSERT_EQ(dos_.Read(file, next).value, 2u);
  // Four bytes viewed from offset 3 leave the position at 7.
  EXPECT_EQ(Text(next), "78");

  EXPECT_EQ(Text(dos_.View(file, 8, 4).value.bytes()), "89") << "fewer at the end";
  EXPECT_EQ(dos_.View(file, 12, 4).value.size(), 0u) << "none past it";
  EXPECT_EQ(dos_.View(file, -1, 4).error, deInvalidFunction);
  EXPECT_EQ(dos_.Close(file), deOk);
  EXPECT_EQ(dos_.View(file, 0, 4).error, deInvalidHandle);
}

}  // namespace
}  // namespace kw::platform
