/*
 * Stores single fields into the 1024-byte record in place, each at its fixed offset, after
 * compile-time checks that neighbouring fields don't overlap.
 */
#include "common/bbs_user.h"

#include "common/coding.h"

namespace kw {

namespace {

void WriteDate(std::span<uint8_t> bytes, size_t offset, std::array<uint8_t, 3> d) {
  for (size_t i = 0; i < d.size(); ++i) bytes[offset + i] = d[i];
}

}  // namespace

static_assert(BbsUser::kRecordLength == 1024);
// The dates lie back to back (0x0A7 + 3 = 0x0AA), so writing one leaves the other alone.
static_assert(BbsUser::kCallDate1 + 3 == BbsUser::kCallDate2);
static_assert(BbsUser::kBytesUploaded + 4 <= BbsUser::kAnsiEnabled);
// 0x03E - 0x000 - 1 = 61: the length byte takes one of the 62 bytes before addressLength.
static_assert(BbsUser::kUserNameStored == BbsUser::kAddressLength - BbsUser::kUserName - 1);
static_assert(BbsUser::kUserNameCapacity <= BbsUser::kUserNameStored);

void BbsUser::setUserName(std::string_view name) {
  EncodeCountedString(bytes_, kUserName, kUserNameCapacity, name);
}

void BbsUser::setCallDate1(std::array<uint8_t, 3> d) { WriteDate(bytes_, kCallDate1, d); }
void BbsUser::setCallDate2(std::array<uint8_t, 3> d) { WriteDate(bytes_, kCallDate2, d); }

void BbsUser::setResumeFlag(uint16_t v) { EncodeFixed16(bytes_, kResumeFlag, v); }
void BbsUser::setBbsTimeLimit(int16_t v) { EncodeSigned16(bytes_, kBbsTimeLimit, v); }
void BbsUser::setFileTimeLimit(int16_t v) { EncodeSigned16(bytes_, kFileTimeLimit, v); }

void BbsUser::SetFlag(AccessFlag f, bool on) {
  // Starts from the stored byte so other bits survive: clearing afSysop (0x20) in 0x28 leaves
  // 0x08.
  const uint8_t flags = accessFlags();
  setAccessFlags(on ? static_cast<uint8_t>(flags | f) : static_cast<uint8_t>(flags & ~f));
}

}  // namespace kw
