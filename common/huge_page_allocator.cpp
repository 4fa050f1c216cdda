#include "common/huge_page_allocator.h"

#include <sys/mman.h>

#include <cstdint>

namespace kw::huge_pages {

namespace {

size_t MappedLength(size_t bytes) {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

}  // namespace

void* MapBlock(size_t bytes) {
  const size_t length = MappedLength(bytes);
  if (length < bytes || length > SIZE_MAX - kHugePageBytes) throw std::bad_alloc();
  // A huge page more than asked, so an aligned start lies within; the rest
  // is given back at once.
  void* mapping = mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  const auto at = reinterpret_cast<uintptr_t>(mapping);
  const uintptr_t start = (at + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  const size_t lead = start - at;
  auto* const block = reinterpret_cast<char*>(start);
  if (lead > 0) munmap(mapping, lead);
  if (lead < kHugePageBytes) munmap(block + length, kHugePageBytes - lead);
  // Only advice: refused (a kernel without huge pages), the block is plain.
  madvise(block, length, MADV_HUGEPAGE);
  return block;
}

void UnmapBlock(void* block, size_t bytes) { munmap(block, MappedLength(bytes)); }

}  // namespace kw::huge_pages
