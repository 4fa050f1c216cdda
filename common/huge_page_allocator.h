// An allocator for the few big arrays a run over a whole board keeps (a
// record of every caller): each block of a megabyte or more is a mapping of
// its own, aligned and marked so that the kernel may back it with 2 MB pages.
// A fresh 4 KB page costs a fault when it is first touched, and on a virtual
// machine a fault costs several microseconds: a board of 65535 callers has
// its arrays in two or three faults instead of a thousand. Where the kernel
// keeps its huge pages to itself (transparent_hugepage "never"), the block is
// an ordinary mapping and works the same. Smaller blocks come from the heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace kw {

namespace huge_pages {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;
inline constexpr size_t kMappedFrom = size_t{1} << 20;

// The mapping of `bytes` (kMappedFrom or more): throws std::bad_alloc when
// there is none to be had.
void* MapBlock(size_t bytes);
void UnmapBlock(void* block, size_t bytes);

}  // namespace huge_pages

template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  explicit HugePageAllocator(const HugePageAllocator<U>& /*other*/) {}

  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = count * sizeof(T);
    if (bytes < huge_pages::kMappedFrom) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(huge_pages::MapBlock(bytes));
  }
  // The size decides where the block came from, and the standard containers
  // give back the count they asked for.
  void deallocate(T* block, size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < huge_pages::kMappedFrom) {
      ::operator delete(block);
    } else {
      huge_pages::UnmapBlock(block, bytes);
    }
  }

  template <class U>
  bool operator==(const HugePageAllocator<U>& /*other*/) const {
    return true;
  }
};

}  // namespace kw
