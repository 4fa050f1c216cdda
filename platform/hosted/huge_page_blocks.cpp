#include "platform/hosted/huge_page_blocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <new>

namespace kw::platform::hosted {

namespace {

size_t RoundUp(size_t bytes, size_t unit) { return (bytes + unit - 1) / unit * unit; }

// `length` bytes (a whole number of huge pages) at a huge page boundary,
// marked for huge pages.
char* MapAligned(size_t length) {
  // A huge page more than asked, so an aligned start lies within; the rest
  // is given back at once.
  void* mapping = mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<uintptr_t>(mapping);
  const uintptr_t start = RoundUp(at, kHugePageBytes);
  auto* const block = reinterpret_cast<char*>(start);
  if (start > at) munmap(mapping, start - at);
  munmap(block + length, kHugePageBytes - (start - at));
  // Only advice: refused (a kernel without huge pages), the block is plain.
  madvise(block, length, MADV_HUGEPAGE);
  return block;
}

// The shared sizes: powers of two from kBigBlockFrom to half a huge page.
constexpr size_t kSmallestShared = std::bit_ceil(kBigBlockFrom);
constexpr size_t kLargestShared = kHugePageBytes / 2;
constexpr int kSmallestShift = std::countr_zero(kSmallestShared);
constexpr auto kSharedSizes =
    static_cast<size_t>(std::countr_zero(kLargestShared) - kSmallestShift + 1);

size_t SizeClass(size_t bytes) {
  return static_cast<size_t>(std::countr_zero(std::bit_ceil(std::max(bytes, kSmallestShared))) -
                             kSmallestShift);
}

// Blocks of the shared sizes are cut from huge pages one after another, and
// a block given back waits, linked through its first bytes, for the next of
// its size: the arrays that grow by doubling reuse each other's blocks.
// The pages stay the program's until it ends, the board report being a run
// that ends.
struct SharedPages {
  std::array<void*, kSharedSizes> given{};  // by size class, a list each
  char* next = nullptr;                     // the rest of the current page
  size_t left = 0;
};

SharedPages& TheSharedPages() {
  static SharedPages pages;
  return pages;
}

void* TakeShared(size_t bytes) {
  SharedPages& pages = TheSharedPages();
  const size_t sizeClass = SizeClass(bytes);
  if (void* block = pages.given[sizeClass]) {
    pages.given[sizeClass] = *static_cast<void**>(block);
    return block;
  }
  const size_t size = kSmallestShared << sizeClass;
  // Cut one after another as they are asked for, each block starts at a
  // multiple of kSmallestShared (every size is one), which is more than the
  // copies need. The rest of a page too short for it is left unused.
  if (pages.left < size) {
    pages.next = MapAligned(kHugePageBytes);
    pages.left = kHugePageBytes;
  }
  void* block = pages.next;
  pages.next += size;
  pages.left -= size;
  return block;
}

void GiveShared(void* block, size_t bytes) {
  SharedPages& pages = TheSharedPages();
  const size_t sizeClass = SizeClass(bytes);
  *static_cast<void**>(block) = pages.given[sizeClass];
  pages.given[sizeClass] = block;
}

void* Take(size_t bytes) {
  if (bytes <= kLargestShared) return TakeShared(bytes);
  if (bytes > SIZE_MAX - 2 * kHugePageBytes) throw std::bad_alloc();
  return MapAligned(RoundUp(bytes, kHugePageBytes));
}

void Give(void* block, size_t bytes) {
  if (bytes <= kLargestShared) return GiveShared(block, bytes);
  munmap(block, RoundUp(bytes, kHugePageBytes));
}

}  // namespace

BlockSource HugePageBlocks() { return BlockSource{Take, Give}; }

}  // namespace kw::platform::hosted
