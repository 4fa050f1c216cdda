/*
 * Checks DecodeOpenMode against a table of accepted bytes, then against one byte refused for each
 * field.
 */
#include "platform/open_mode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace kw::platform {
namespace {

TEST(DecodeOpenMode, AccessAndSharingBits) {
  struct Case {
    uint8_t mode;
    FileAccess access;
    bool exclusive;
  };
  const Case cases[] = {
      {0x40, FileAccess::faRead, false},      {0x12, FileAccess::faReadWrite, true},
      {0x02, FileAccess::faReadWrite, true},  {0x00, FileAccess::faRead, true},
      {0x21, FileAccess::faWrite, true},      {0x30, FileAccess::faRead, true},
      {0x42, FileAccess::faReadWrite, false}, {0xC0, FileAccess::faRead, false},
  };
  for (const Case& c : cases) {
    const std::optional<OpenModeRule> rule = DecodeOpenMode(c.mode);
    // Converted to int because a uint8_t would be printed as a character.
    ASSERT_TRUE(rule.has_value()) << int{c.mode};
    EXPECT_EQ(rule->access, c.access) << int{c.mode};
    EXPECT_EQ(rule->exclusive, c.exclusive) << int{c.mode};
  }
  // 0x43 has valid sharing but access 3; 0x52 has valid access but sharing 5. Each proves that one
  // bad field is enough.
  EXPECT_FALSE(DecodeOpenMode(0x43).has_value());
  EXPECT_FALSE(DecodeOpenMode(0x52).has_value());
}

}  // namespace
}  // namespace kw::platform
