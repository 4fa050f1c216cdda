// Any KW.IDX, KW.USR and KW.CMT, and a caller's name: finding or creating
// the caller's door record through the index either ends with one of the
// store's error exits or gives the caller's record (the one found matches
// the name; a new one is the creation values, appended whole, with its key
// at its own place); the comment chain from that record is walked to its
// end or ends with error 15, never loops; a comment appended to it is
// summed with the rest.
#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/coding.h"
#include "common/counted_string.h"
#include "common/name_key.h"
#include "common/saturate.h"
#include "common/text.h"
#include "door/core/door_exit.h"
#include "door/store/comments.h"
#include "door/store/door_users.h"
#include "fuzz/fuzz_machine.h"
#include "fuzz/fuzz_require.h"

namespace {

using kw::fuzz::ReadScratchFile;

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The record found or made for `name` as the files hold it now.
void RequireCallersRecord(const std::string& usersBefore, int32_t number, const kw::DoorUser& user,
                          const std::string& name) {
  const std::string users = ReadScratchFile("KW.USR");
  const std::string keys = ReadScratchFile("KW.IDX");
  const kw::Text folded = kw::Cut(kw::FoldText(name), kw::kDoorUserNameCapacity);
  KW_FUZZ_REQUIRE(number >= 0);
  const auto at = static_cast<size_t>(number) * kw::kDoorUserRecordLength;
  KW_FUZZ_REQUIRE(at + kw::kDoorUserRecordLength <= users.size());
  KW_FUZZ_REQUIRE(kw::DecodeDoorUser(Bytes(users).subspan(at).first<kw::kDoorUserRecordLength>()) ==
                  user);
  KW_FUZZ_REQUIRE(kw::FoldText(user.userName) == folded);
  if (users == usersBefore) return;
  // Created: the creation values, whole, where the file's whole records
  // ended, with nothing after it, and its key in its place.
  KW_FUZZ_REQUIRE(user == kw::NewDoorUser(name));
  KW_FUZZ_REQUIRE(at == usersBefore.size() / kw::kDoorUserRecordLength * kw::kDoorUserRecordLength);
  KW_FUZZ_REQUIRE(users.size() == at + kw::kDoorUserRecordLength);
  KW_FUZZ_REQUIRE(users.compare(0, at, usersBefore, 0, at) == 0);
  KW_FUZZ_REQUIRE(2 * static_cast<size_t>(number) + 2 <= keys.size());
  KW_FUZZ_REQUIRE(kw::DecodeFixed16(Bytes(keys), 2 * static_cast<size_t>(number)) ==
                  kw::ComputeNameKey(folded));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string name = input.ConsumeRandomLengthString(40);
  const std::string index = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 40));
  const std::string users =
      input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 700));
  const int32_t points = input.ConsumeIntegralInRange<int32_t>(-999999, 999999);
  const std::string comments = input.ConsumeRemainingBytesAsString();

  kw::fuzz::DoorStores stores;
  kw::fuzz::WriteScratchFile("KW.IDX", index);
  kw::fuzz::WriteScratchFile("KW.USR", users);
  kw::fuzz::WriteScratchFile("KW.CMT", comments);

  kw::DoorUser user;
  int32_t number = -1;
  try {
    number = kw::FindOrCreateDoorUser(stores.files, name, user);
  } catch (const kw::DoorExit& exit) {
    KW_FUZZ_REQUIRE(kw::ExitCode(exit.error) == 5 || kw::ExitCode(exit.error) == 6 ||
                    kw::ExitCode(exit.error) == 7 || kw::ExitCode(exit.error) == 13);
    return 0;
  }
  RequireCallersRecord(users, number, user, name);

  const size_t commentCount = comments.size() / kw::kCommentRecordLength;
  size_t visited = 0;
  int32_t sum = 0;
  try {
    sum = kw::SumComments(stores.files, user, [&](const kw::CommentRecord&) { ++visited; });
  } catch (const kw::DoorExit& exit) {
    KW_FUZZ_REQUIRE(kw::ExitCode(exit.error) == 15);
    return 0;
  }
  KW_FUZZ_REQUIRE(visited <= commentCount);

  try {
    kw::AppendComment(stores.files, number, user, "Fuzzed", points);
    const int32_t after = kw::SumComments(stores.files, user);
    // A sum held at an end of the range no longer tells the whole.
    if (sum > INT32_MIN && sum < INT32_MAX) {
      KW_FUZZ_REQUIRE(after == kw::SaturateToInt32(int64_t{sum} + points));
    }
  } catch (const kw::DoorExit& exit) {
    KW_FUZZ_REQUIRE(kw::ExitCode(exit.error) == 15 || kw::ExitCode(exit.error) == 5 ||
                    kw::ExitCode(exit.error) == 7);
  }
  return 0;
}
