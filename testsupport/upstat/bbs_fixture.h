// USERS.DAT fixtures for the UPSTAT tests, on top of the shared MBBS fixture
// writers: users whose every byte follows a pattern that differs from record
// to record, so that a byte the program should pass through but changes shows
// up.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/bbs_user.h"

namespace kw::upstat::testing {

// `count` users with patterned bytes; bytesUploaded holds a stale value the
// run must replace.
inline std::vector<BbsUser> PatternedUsers(size_t count, int32_t staleUploaded = 0x01020304) {
  std::vector<BbsUser> users(count);
  for (size_t n = 0; n < count; ++n) {
    for (size_t k = 0; k < BbsUser::kRecordLength; ++k) {
      users[n].bytes()[k] = static_cast<uint8_t>(n * 31 + k * 7 + 1);
    }
    users[n].setBytesUploaded(staleUploaded);
  }
  return users;
}

// `users` with bytesUploaded set to `uploaded`, user by user.
inline std::vector<BbsUser> WithUploaded(std::vector<BbsUser> users,
                                         const std::vector<int32_t>& uploaded) {
  for (size_t n = 0; n < users.size() && n < uploaded.size(); ++n) {
    users[n].setBytesUploaded(uploaded[n]);
  }
  return users;
}

// The first record number where the two differ in any byte, or -1 when they
// are the same (sizes included).
inline int64_t FirstDifference(const std::vector<BbsUser>& actual,
                               const std::vector<BbsUser>& expected) {
  size_t common = std::min(actual.size(), expected.size());
  for (size_t n = 0; n < common; ++n) {
    if (!std::equal(actual[n].bytes().begin(), actual[n].bytes().end(),
                    expected[n].bytes().begin())) {
      return static_cast<int64_t>(n);
    }
  }
  return actual.size() == expected.size() ? -1 : static_cast<int64_t>(common);
}

}  // namespace kw::upstat::testing
