// The buffer for reading or writing many records in one call.
//
// The kernel copies between the page cache and a buffer with `rep movsb`,
// which on some processors (AMD Zen among them) runs several times slower
// when the buffer's address and the file position disagree in their low five
// bits. A heap block starts 16 bytes into a line, so a record file read in
// blocks from a record boundary pays that on every byte. A block buffer
// starts on a cache line instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace kw {

inline constexpr size_t kBlockBufferAlignment = 64;

template <class T>
struct CacheLineAllocator {
  using value_type = T;

  CacheLineAllocator() = default;
  template <class U>
  explicit CacheLineAllocator(const CacheLineAllocator<U>& /*other*/) {}

  T* allocate(size_t count) {
    return static_cast<T*>(
        ::operator new (count * sizeof(T), std::align_val_t{kBlockBufferAlignment}));
  }
  // Unsized: Clang declares the sized forms only with -fsized-deallocation.
  void deallocate(T* block, size_t /*count*/) {
    ::operator delete (block, std::align_val_t{kBlockBufferAlignment});
  }

  template <class U>
  bool operator==(const CacheLineAllocator<U>& /*other*/) const {
    return true;
  }
};

using BlockBuffer = std::vector<uint8_t, CacheLineAllocator<uint8_t>>;

}  // namespace kw
