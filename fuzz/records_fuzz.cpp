// Any bytes read as each stored record - a USERS.DAT user, a KW.USR door
// user, KW.CFG, a KW.CMT comment, a FILDIR entry - and as the names the
// index keys are made of: decoding what was encoded from a decoded record
// gives that record again, the named fields come from their offsets and
// leave the others alone, texts never pass their capacity, and the score,
// rules and time tables of any user under any configuration are computed
// without undefined behaviour.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/bbs_user.h"
#include "common/coding.h"
#include "common/fildir_record.h"
#include "common/name_key.h"
#include "common/text.h"
#include "door/config/door_config.h"
#include "door/engine/access_decision.h"
#include "door/engine/access_rules.h"
#include "door/engine/score.h"
#include "door/store/comment_record.h"
#include "door/store/door_user.h"
#include "fuzz/fuzz_require.h"

namespace {

// The input as a record of `N` bytes: its first N bytes, zero-filled.
template <size_t N>
std::array<uint8_t, N> RecordFrom(const uint8_t* data, size_t size) {
  std::array<uint8_t, N> record{};
  std::copy_n(data, std::min(size, N), record.begin());
  return record;
}

void BbsUserFields(const std::array<uint8_t, kw::BbsUser::kRecordLength>& bytes) {
  kw::BbsUser user;
  std::copy(bytes.begin(), bytes.end(), user.bytes().begin());
  const kw::Text name = user.userName();
  KW_FUZZ_REQUIRE(name.size() <= kw::BbsUser::kAddressLength - 1);
  KW_FUZZ_REQUIRE(user.bytesUploaded() == kw::DecodeSigned32(bytes, kw::BbsUser::kBytesUploaded));

  // Setting the fields the programs write changes those bytes only.
  kw::BbsUser changed = user;
  changed.SetFlag(kw::afDownload, !user.HasFlag(kw::afDownload));
  changed.SetFlag(kw::afOpen, true);
  changed.setBbsTimeLimit(static_cast<int16_t>(user.bbsTimeLimit() + 1));
  changed.setFileTimeLimit(static_cast<int16_t>(user.fileTimeLimit() - 1));
  changed.setBytesUploaded(~user.bytesUploaded());
  for (size_t k = 0; k < bytes.size(); ++k) {
    const bool named = k == kw::BbsUser::kAccessFlags ||
                       (k >= kw::BbsUser::kBbsTimeLimit && k < kw::BbsUser::kBbsTimeLimit + 2) ||
                       (k >= kw::BbsUser::kFileTimeLimit && k < kw::BbsUser::kFileTimeLimit + 2) ||
                       (k >= kw::BbsUser::kBytesUploaded && k < kw::BbsUser::kBytesUploaded + 4);
    if (!named) KW_FUZZ_REQUIRE(changed.bytes()[k] == bytes[k]);
  }
  KW_FUZZ_REQUIRE((changed.accessFlags() & ~(kw::afDownload | kw::afOpen)) ==
                  (user.accessFlags() & ~(kw::afDownload | kw::afOpen)));
}

void DoorUserRoundTrip(const std::array<uint8_t, kw::kDoorUserRecordLength>& bytes) {
  const kw::DoorUser user = kw::DecodeDoorUser(bytes);
  KW_FUZZ_REQUIRE(user.userName.size() <= kw::kDoorUserNameCapacity);
  KW_FUZZ_REQUIRE(user.immunityUntil.size() <= kw::kDateCapacity);
  KW_FUZZ_REQUIRE(user.frozenUntil.size() <= kw::kDateCapacity);
  KW_FUZZ_REQUIRE(kw::DecodeDoorUser(kw::EncodeDoorUser(user)) == user);
  // What the access check and the screens make of the dates.
  kw::DisplayDate(user.frozenUntil);
  kw::DisplayDate(user.immunityUntil);
  kw::DateHasPassed("261222", user.frozenUntil);
  kw::IsNoEndDate(user.immunityUntil);
}

void CommentRoundTrip(const std::array<uint8_t, kw::kCommentRecordLength>& bytes) {
  const kw::CommentRecord comment = kw::DecodeCommentRecord(bytes);
  KW_FUZZ_REQUIRE(comment.text.size() <= kw::kCommentTextCapacity);
  KW_FUZZ_REQUIRE(comment.nextComment ==
                  kw::DecodeSigned32(bytes, kw::comment_layout::kNextComment));
  KW_FUZZ_REQUIRE(kw::DecodeCommentRecord(kw::EncodeCommentRecord(comment)) == comment);
}

void FildirFields(const std::array<uint8_t, kw::FildirRecord::kRecordLength>& bytes) {
  const kw::FildirRecord entry(bytes);
  const bool counted = entry.uploaderNumber() >= 0 && entry.entryMark() != 0 &&
                       (entry.includeWord() >= 0 || entry.excludeWord() == 0);
  KW_FUZZ_REQUIRE(entry.IsCounted() == counted);
  KW_FUZZ_REQUIRE(entry.fileSize() == kw::DecodeSigned32(bytes, kw::FildirRecord::kFileSize));
}

kw::DoorConfig ConfigRoundTrip(const std::array<uint8_t, kw::kConfigRecordLength>& bytes) {
  const kw::DoorConfig config = kw::DecodeConfig(bytes);
  KW_FUZZ_REQUIRE(config.bbsName.size() <= 16 && config.mbbsDirectory.size() <= 64);
  KW_FUZZ_REQUIRE(kw::DecodeConfig(kw::EncodeConfig(config)) == config);
  return config;
}

void NameKeys(const std::string& name) {
  const kw::NameKey key = kw::ComputeNameKey(name);
  KW_FUZZ_REQUIRE(key < 0x8000);
  KW_FUZZ_REQUIRE(kw::ComputeNameKey(kw::FoldText(name)) == key);
  KW_FUZZ_REQUIRE(kw::ComputeNameKey(kw::Cut(name, 30)) == key);
}

// The engine's arithmetic on a user and a configuration of any values.
void Score(const std::array<uint8_t, kw::BbsUser::kRecordLength>& userBytes,
           const kw::DoorConfig& config, int32_t total) {
  kw::BbsUser user;
  std::copy(userBytes.begin(), userBytes.end(), user.bytes().begin());
  for (int term = kw::stFilesUploaded; term <= kw::stMoreDownloadsThanMessages; ++term) {
    kw::TermPoints(static_cast<kw::ScoreTerm>(term), user, config);
  }
  kw::ScoredPoints(user, config);
  kw::FailedDownloadRules(user, config);
  kw::PointsNeeded(config.downloadAccessPoints, total);
  kw::HasEnoughPoints(total, config.openAccessPoints);
  const int16_t minutes = kw::TimeLimitFor(total, config.bbsTimeMinutes, config.bbsTimePoints);
  bool aStep = false;
  for (int step = 1; step <= 4; ++step) aStep = aStep || config.bbsTimeMinutes[step] == minutes;
  KW_FUZZ_REQUIRE(aStep);
  // The decision agrees with the rules it is made of.
  const kw::AccessOutcome outcome = kw::DecideAccess(config, 1, user, kw::NewDoorUser("FUZZ"),
                                                     kw::Score{.total = total}, "961215");
  KW_FUZZ_REQUIRE(!outcome.bbsTime || outcome.bbsTime->after == minutes);
  KW_FUZZ_REQUIRE(outcome.download.failed == kw::FailedDownloadRules(user, config));
  KW_FUZZ_REQUIRE(outcome.open.access == (!kw::RuleUsed(config.openAccessPoints) ||
                                          kw::HasEnoughPoints(total, config.openAccessPoints)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto user = RecordFrom<kw::BbsUser::kRecordLength>(data, size);
  BbsUserFields(user);
  DoorUserRoundTrip(RecordFrom<kw::kDoorUserRecordLength>(data, size));
  CommentRoundTrip(RecordFrom<kw::kCommentRecordLength>(data, size));
  FildirFields(RecordFrom<kw::FildirRecord::kRecordLength>(data, size));
  const kw::DoorConfig config = ConfigRoundTrip(RecordFrom<kw::kConfigRecordLength>(data, size));
  NameKeys(std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, 64)));
  // The same bytes as a user under a configuration read from further on.
  const size_t rest = size > 64 ? size - 64 : 0;
  const auto later = RecordFrom<kw::kConfigRecordLength>(data + (size - rest), rest);
  Score(user, kw::DecodeConfig(later), static_cast<int32_t>(kw::DecodeFixed32(user, 0)));
  Score(user, config, kw::DecodeSigned32(user, kw::BbsUser::kLogins));
  return 0;
}
