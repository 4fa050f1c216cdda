/*
 * Converts between DoorUser and the 96-byte KW.USR record, and sets up the values of a new user.
 * Encoding and decoding go through the same fields at the same door_user_layout offsets, so a
 * change to one needs the same change in the other.
 */
#include "door/store/door_user.h"

#include <algorithm>

#include "common/coding.h"
#include "common/text.h"

namespace kw {

using namespace door_user_layout;

DoorUser NewDoorUser(std::string_view name) {
  DoorUser user;
  user.userName = FoldText(Cut(name, kDoorUserNameCapacity));
  return user;
}

// The buffer is not cleared first, so these writes together must cover every byte from 0x00 to
// 0x5F.
void EncodeDoorUser(const DoorUser& user, std::span<uint8_t, kDoorUserRecordLength> record) {
  EncodeCountedString(record, kUserName, kDoorUserNameCapacity, user.userName);
  record[kIsAdministrator] = user.isAdministrator ? 1 : 0;
  record[kFollowsRules] = user.followsRules ? 1 : 0;
  EncodeCountedString(record, kImmunityUntil, kDateCapacity, user.immunityUntil);
  record[kIsFrozen] = user.isFrozen ? 1 : 0;
  EncodeCountedString(record, kFrozenUntil, kDateCapacity, user.frozenUntil);
  EncodeSigned32(record, kFirstComment, user.firstComment);
  EncodeSigned32(record, kUpgradePoints, user.upgradePoints);
  std::ranges::copy(user.reserved, record.subspan<kReserved, kDoorUserReservedLength>().begin());
}

DoorUserBytes EncodeDoorUser(const DoorUser& user) {
  DoorUserBytes record{};
  EncodeDoorUser(user, record);
  return record;
}

DoorUser DecodeDoorUser(std::span<const uint8_t, kDoorUserRecordLength> record) {
  DoorUser user;
  user.userName = DecodeCountedString(record, kUserName, kDoorUserNameCapacity);
  // A stored 2 reads as true and is encoded as 1, so decoding and encoding again can change a flag
  // byte.
  user.isAdministrator = record[kIsAdministrator] != 0;
  user.followsRules = record[kFollowsRules] != 0;
  user.immunityUntil = DecodeCountedString(record, kImmunityUntil, kDateCapacity);
  user.isFrozen = record[kIsFrozen] != 0;
  user.frozenUntil = DecodeCountedString(record, kFrozenUntil, kDateCapacity);
  user.firstComment = DecodeSigned32(record, kFirstComment);
  user.upgradePoints = DecodeSigned32(record, kUpgradePoints);
  std::ranges::copy(record.subspan<kReserved, kDoorUserReservedLength>(), user.reserved.begin());
  return user;
}

}  // namespace kw
