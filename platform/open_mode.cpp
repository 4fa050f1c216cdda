/*
 * Splits a mode byte into two three-bit fields and turns each into part of a rule, giving nullopt
 * as soon as one has no meaning. For 0x42, the low field is 2 (read/write) and the field from bit
 * 4 is 4 (shared).
 */
#include "platform/open_mode.h"

namespace kw::platform {

namespace {

constexpr uint8_t kAccessMask = 0x07;
constexpr int kSharingShift = 4;
constexpr uint8_t kSharingMask = 0x07;

enum Sharing : uint8_t {
  shCompatibility = 0,
  shDenyAll = 1,
  shDenyWrite = 2,
  shDenyRead = 3,
  shDenyNone = 4,
};

}  // namespace

std::optional<OpenModeRule> DecodeOpenMode(uint8_t mode) {
  OpenModeRule rule;
  switch (mode & kAccessMask) {
    case 0:
      rule.access = FileAccess::faRead;
      break;
    case 1:
      rule.access = FileAccess::faWrite;
      break;
    case 2:
      rule.access = FileAccess::faReadWrite;
      break;
    default:
      return std::nullopt;
  }
  // Bits 3 and 7 fall outside both masks and are ignored, so 0xC0 decodes like 0x40.
  switch ((mode >> kSharingShift) & kSharingMask) {
    case shCompatibility:
    case shDenyAll:
    case shDenyWrite:
    case shDenyRead:
      rule.exclusive = true;
      break;
    case shDenyNone:
      rule.exclusive = false;
      break;
    default:
      return std::nullopt;
  }
  return rule;
}

}  // namespace kw::platform
