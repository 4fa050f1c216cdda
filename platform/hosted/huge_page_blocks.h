// A block source for big arrays (common/big_array.h), kestrowa-report's:
// memory that Linux may back with 2 MB pages. A fresh 4 KB page costs a
// fault when it is first touched, and on a virtual machine a fault costs
// several microseconds (3.5 on the machine the report was measured on, as
// much as the first touch of 180 KB of a huge page); a huge page is one
// fault for 512 of them.
//
// A block of more than half a huge page is a mapping of its own, a whole
// number of huge pages, aligned and marked for huge pages (madvise
// MADV_HUGEPAGE). Smaller ones, from 16 KB, share such pages: each is cut
// to a power of two, and one given back serves the next of its size. Where
// the kernel keeps its huge pages to itself (transparent_hugepage "never"),
// the mappings are ordinary pages and work the same.
#pragma once

#include <cstddef>

#include "common/big_array.h"

namespace kw::platform::hosted {

inline constexpr size_t kHugePageBytes = size_t{2} << 20;

BlockSource HugePageBlocks();

}  // namespace kw::platform::hosted
