#include "common/bbs_user.h"

#include "common/coding.h"

namespace kw {

namespace {

// The bytes before addressLength: the longest name a stored length byte can
// describe without reaching into the next field.
constexpr size_t kUserNameStored = BbsUser::kAddressLength - BbsUser::kUserName - 1;
static_assert(kUserNameStored == 61);
static_assert(BbsUser::kUserNameCapacity <= kUserNameStored);

std::array<uint8_t, 3> ReadDate(std::span<const uint8_t> bytes, size_t offset) {
  return {bytes[offset], bytes[offset + 1], bytes[offset + 2]};
}

void WriteDate(std::span<uint8_t> bytes, size_t offset, std::array<uint8_t, 3> d) {
  for (size_t i = 0; i < d.size(); ++i) bytes[offset + i] = d[i];
}

}  // namespace

static_assert(BbsUser::kRecordLength == 1024);
static_assert(BbsUser::kCallDate1 + 3 == BbsUser::kCallDate2);
static_assert(BbsUser::kBytesUploaded + 4 <= BbsUser::kAnsiEnabled);

Text BbsUser::userName() const { return DecodeCountedString(bytes_, kUserName, kUserNameStored); }

void BbsUser::setUserName(std::string_view name) {
  EncodeCountedString(bytes_, kUserName, kUserNameCapacity, name);
}

std::array<uint8_t, 3> BbsUser::callDate1() const { return ReadDate(bytes_, kCallDate1); }
std::array<uint8_t, 3> BbsUser::callDate2() const { return ReadDate(bytes_, kCallDate2); }
void BbsUser::setCallDate1(std::array<uint8_t, 3> d) { WriteDate(bytes_, kCallDate1, d); }
void BbsUser::setCallDate2(std::array<uint8_t, 3> d) { WriteDate(bytes_, kCallDate2, d); }

uint16_t BbsUser::resumeFlag() const { return DecodeFixed16(bytes_, kResumeFlag); }
void BbsUser::setResumeFlag(uint16_t v) { EncodeFixed16(bytes_, kResumeFlag, v); }
int16_t BbsUser::bbsTimeLimit() const { return DecodeSigned16(bytes_, kBbsTimeLimit); }
void BbsUser::setBbsTimeLimit(int16_t v) { EncodeSigned16(bytes_, kBbsTimeLimit, v); }
int16_t BbsUser::fileTimeLimit() const { return DecodeSigned16(bytes_, kFileTimeLimit); }
void BbsUser::setFileTimeLimit(int16_t v) { EncodeSigned16(bytes_, kFileTimeLimit, v); }

void BbsUser::SetFlag(AccessFlag f, bool on) {
  const uint8_t flags = accessFlags();
  setAccessFlags(on ? static_cast<uint8_t>(flags | f) : static_cast<uint8_t>(flags & ~f));
}

}  // namespace kw
