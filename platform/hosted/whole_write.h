// A write to a host file that happens whole or leaves the file as it was.
// When a write fails partway (a full disk, the file-size limit), the bytes it
// overwrote are put back, what it appended is cut off, and the descriptor's
// position is back where the write began, so no record or line is left
// half-written. The size the caller passes is checked with the kernel at the
// point of failure: bytes past the end of what the write reached were put
// there by another writer, and are never cut. An undo that fails in turn (the
// device gone) does what it can; the write's own error is the answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/hosted/posix_refusal.h"

namespace kw::platform::hosted {

// Where a write begins: the descriptor's position, and the file's size as
// the caller last knew it.
struct WriteStart {
  int64_t position = 0;
  int64_t size = 0;
};

struct WriteFailure {
  int errorNumber = 0;                // 0: all of it was written
  HostCall call = HostCall::hcWrite;  // hcRead: the old bytes could not be kept, nothing written
};

// Writes all of `data` at `start.position`, continuing short writes. The old
// bytes are read first only when the write both rewrites some and goes past
// the end: rewriting alone needs no room, and what lies past the end is undone
// by cutting it off. A write-only descriptor keeps none.
WriteFailure WriteWhole(int descriptor, WriteStart start, std::span<const uint8_t> data);

}  // namespace kw::platform::hosted
