// Reading back the activity log in the sim machine's tests of the code that
// logs (test use only).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/door/engine/door_test_fixture.h"

namespace kw::doortest {

// KW.LOG's lines without their "YYYY-MM-DD HH:MM:SS " and line end, each
// checked for that form; none when there is no log.
inline std::vector<std::string> LoggedChanges(const DoorTestFixture& f) {
  std::vector<std::string> lines;
  if (!f.Exists("KW.LOG")) return lines;
  const std::string log = f.ReadFile("KW.LOG");
  EXPECT_TRUE(log.empty() || log.back() == '\n') << log;
  constexpr size_t kStampLength = 20;
  size_t start = 0;
  for (size_t end = log.find('\n'); end != std::string::npos; end = log.find('\n', start)) {
    const std::string line = log.substr(start, end - start);
    start = end + 1;
    const std::string stamp = line.substr(0, kStampLength);
    const bool stamped = stamp.size() == kStampLength && stamp[4] == '-' && stamp[7] == '-' &&
                         stamp[10] == ' ' && stamp[13] == ':' && stamp[16] == ':' &&
                         stamp[19] == ' ';
    EXPECT_TRUE(stamped) << line;
    lines.push_back(stamped ? line.substr(kStampLength) : line);
  }
  return lines;
}

}  // namespace kw::doortest
