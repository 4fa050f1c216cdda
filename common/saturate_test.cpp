/*
 * Checks SaturateToInt32 inside, at and beyond both int32_t limits.
 */
#include "common/saturate.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kw {
namespace {

struct SaturateCase {
  int64_t value;
  int32_t expected;
};

// INT32_MIN is widened before it is negated, since 2147483648 does not fit an int32_t.
const SaturateCase kSaturateCases[] = {
    {0, 0},
    {-1, -1},
    {12345, 12345},
    {INT32_MAX, INT32_MAX},
    {INT32_MIN, INT32_MIN},
    {int64_t{INT32_MAX} + 1, INT32_MAX},
    {int64_t{INT32_MIN} - 1, INT32_MIN},
    {-int64_t{INT32_MIN}, INT32_MAX},
    {INT64_MAX, INT32_MAX},
    {INT64_MIN, INT32_MIN},
};

TEST(SaturateToInt32, KeepsWhatFitsAndClampsTheRest) {
  for (const SaturateCase& c : kSaturateCases) {
    EXPECT_EQ(SaturateToInt32(c.value), c.expected) << c.value;
  }
}

// The low 32 bits of this value are all zero, so plain narrowing would give 0.
static_assert(SaturateToInt32(int64_t{1} << 40) == INT32_MAX);

}  // namespace
}  // namespace kw
