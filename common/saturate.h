// 32-bit results of wider arithmetic: a sum or product is worked out in 64
// bits and brought back into the int32_t range by saturation, so it never
// wraps round and never overflows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kw {

// `value` when it fits an int32_t, else the nearer end of the range.
constexpr int32_t SaturateToInt32(int64_t value) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(value, kMin, kMax));
}

}  // namespace kw
