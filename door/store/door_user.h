// The door's own user record, KW.USR: 96 bytes per user it has ever met, in
// the order the records were created; never deleted or moved.
//
//   0x00 userName         counted string, capacity 30: FoldText'ed, cut to 30
//   0x1F isAdministrator  boolean byte
//   0x20 followsRules     boolean byte; 0 = immune to the access rules
//   0x21 immunityUntil    counted string, capacity 6: YYMMDD, "000000" never
//   0x28 isFrozen         boolean byte
//   0x29 frozenUntil      counted string, capacity 6: YYMMDD, "000000" never
//   0x30 firstComment     32-bit signed; KW.CMT record, -1 = none
//   0x34 upgradePoints    32-bit signed
//   0x38 reserved         40 bytes, zero at creation
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/counted_string.h"

namespace kw {

inline constexpr size_t kDoorUserRecordLength = 96;
inline constexpr size_t kDoorUserNameCapacity = 30;
inline constexpr size_t kDateCapacity = 6;
inline constexpr size_t kDoorUserReservedLength = 40;

namespace door_user_layout {
inline constexpr size_t kUserName = 0x00;
inline constexpr size_t kIsAdministrator = 0x1F;
inline constexpr size_t kFollowsRules = 0x20;
inline constexpr size_t kImmunityUntil = 0x21;
inline constexpr size_t kIsFrozen = 0x28;
inline constexpr size_t kFrozenUntil = 0x29;
inline constexpr size_t kFirstComment = 0x30;
inline constexpr size_t kUpgradePoints = 0x34;
inline constexpr size_t kReserved = 0x38;

static_assert(kIsAdministrator == kUserName + 1 + kDoorUserNameCapacity);
static_assert(kIsFrozen == kImmunityUntil + 1 + kDateCapacity);
static_assert(kFirstComment == kFrozenUntil + 1 + kDateCapacity);
static_assert(kReserved + kDoorUserReservedLength == kDoorUserRecordLength);
}  // namespace door_user_layout

// The date text that means "never ends".
inline constexpr std::string_view kNoEndDate = "000000";

struct DoorUser {
  Text userName;
  bool isAdministrator = false;
  bool followsRules = true;
  Text immunityUntil{kNoEndDate};
  bool isFrozen = false;
  Text frozenUntil{kNoEndDate};
  int32_t firstComment = -1;
  int32_t upgradePoints = 0;
  // Carried through as read, so a rewrite never loses what another version
  // may keep there.
  std::array<uint8_t, kDoorUserReservedLength> reserved{};

  bool operator==(const DoorUser&) const = default;
};

using DoorUserBytes = std::array<uint8_t, kDoorUserRecordLength>;

// A new user's record: the name folded and cut to 30, followsRules 1, both
// dates "000000", no comments, no upgrade points, the other flags and the
// reserved bytes 0.
DoorUser NewDoorUser(std::string_view name);

// Texts are stored cut to their capacity, the bytes past their length zero.
void EncodeDoorUser(const DoorUser& user, std::span<uint8_t, kDoorUserRecordLength> record);
DoorUserBytes EncodeDoorUser(const DoorUser& user);
// A boolean byte other than 0 reads as true; a length byte above a text's
// capacity reads as the capacity.
// The userName of the KW.USR record `record` seen in place, as
// DecodeDoorUser reads it (a length byte above 30 reads as 30): for a pass
// over many records that needs only their names.
inline std::string_view DoorUserNameIn(std::span<const uint8_t, kDoorUserRecordLength> record) {
  return CountedStringIn(record, door_user_layout::kUserName, kDoorUserNameCapacity);
}

DoorUser DecodeDoorUser(std::span<const uint8_t, kDoorUserRecordLength> record);

}  // namespace kw
