#include "platform/hosted/huge_page_blocks.h"

#include <sys/mman.h>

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

void* Take(size_t bytes) {
  if (bytes > SIZE_MAX - 2 * kHugePageBytes) throw std::bad_alloc();
  return MapAligned(RoundUp(bytes, kHugePageBytes));
}

void Give(void* block, size_t bytes) { munmap(block, RoundUp(bytes, kHugePageBytes)); }

}  // namespace

BlockSource HugePageBlocks() { return BlockSource{Take, Give}; }

}  // namespace kw::platform::hosted
