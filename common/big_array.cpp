/*
 * Lends big blocks from one shared source, or from the heap when none is set. A count of blocks
 * still out, under the same lock, keeps the source from changing beneath them.
 */
#include "common/big_array.h"

#include <mutex>

namespace kw {

namespace {

struct Sources {
  std::mutex lock;
  BlockSource source;
  size_t out = 0;  // blocks taken and not yet given back
};

Sources& TheSources() {
  static Sources sources;
  return sources;
}

}  // namespace

bool UseBlockSource(BlockSource source) {
  Sources& sources = TheSources();
  const std::lock_guard hold(sources.lock);
  if (sources.out > 0) return false;
  sources.source = source;
  return true;
}

void* TakeBigBlock(size_t bytes) {
  Sources& sources = TheSources();
  const std::lock_guard hold(sources.lock);
  void* block = sources.source.take != nullptr ? sources.source.take(bytes) : TakeHeapBlock(bytes);
  // Reached only when the take did not throw, so a failed one leaves the count right.
  ++sources.out;
  return block;
}

void GiveBigBlock(void* block, size_t bytes) {
  Sources& sources = TheSources();
  const std::lock_guard hold(sources.lock);
  if (sources.source.give != nullptr) {
    sources.source.give(block, bytes);
  } else {
    GiveHeapBlock(block);
  }
  --sources.out;
}

}  // namespace kw
