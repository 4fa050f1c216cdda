// The arrays a run over a whole board keeps, a record of every caller, and
// the buffers it reads records into, and where their memory comes from. A
// big block (16 KB or more) comes from the program's block source: the heap,
// unless the program sets another before it makes any (the board report
// takes 2 MB pages, which its arrays touch in a fault or two instead of
// hundreds: platform/hosted/huge_page_blocks.h). Smaller blocks always come
// from the heap.
//
// Every block starts on a cache line. The kernel copies between the page
// cache and a buffer with `rep movsb`, which on some processors (AMD Zen
// among them) runs several times slower when the buffer's address and the
// file position disagree in their low bits; a heap block starts 16 bytes
// into a line, so a record file read in blocks from a record boundary would
// pay that on every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace kw {

inline constexpr size_t kBigBlockFrom = size_t{16} << 10;
inline constexpr size_t kBlockAlignment = 64;

struct BlockSource {
  // A block of `bytes` (kBigBlockFrom or more) that starts on a multiple of
  // kBlockAlignment; throws std::bad_alloc when there is no memory for it.
  // Both are called under a lock.
  void* (*take)(size_t bytes) = nullptr;
  // A block taken, with the size it was taken with.
  void (*give)(void* block, size_t bytes) = nullptr;
};

// Makes `source` the block source (an empty one: the heap). False, with
// nothing changed, while a block taken from the one before is still out:
// every block goes back where it came from.
bool UseBlockSource(BlockSource source);

void* TakeBigBlock(size_t bytes);
void GiveBigBlock(void* block, size_t bytes);

// The heap's blocks, on a cache line.
inline void* TakeHeapBlock(size_t bytes) {
  return ::operator new (bytes, std::align_val_t{kBlockAlignment});
}
// Unsized: Clang declares the sized forms only with -fsized-deallocation.
inline void GiveHeapBlock(void* block) {
  ::operator delete (block, std::align_val_t{kBlockAlignment});
}

template <class T>
struct BigArrayAllocator {
  using value_type = T;

  BigArrayAllocator() = default;
  template <class U>
  explicit BigArrayAllocator(const BigArrayAllocator<U>& /*other*/) {}

  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = count * sizeof(T);
    if (bytes < kBigBlockFrom) return static_cast<T*>(TakeHeapBlock(bytes));
    return static_cast<T*>(TakeBigBlock(bytes));
  }
  // The size tells where the block came from, and the standard containers
  // give back the count they asked for.
  void deallocate(T* block, size_t count) {
    const size_t bytes = count * sizeof(T);
    if (bytes < kBigBlockFrom) {
      GiveHeapBlock(block);
    } else {
      GiveBigBlock(block, bytes);
    }
  }

  template <class U>
  bool operator==(const BigArrayAllocator<U>& /*other*/) const {
    return true;
  }
};

template <class T>
using BigArray = std::vector<T, BigArrayAllocator<T>>;

// The buffer for reading or writing many records in one call.
using BlockBuffer = BigArray<uint8_t>;

}  // namespace kw
