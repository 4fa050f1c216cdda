// Socket files as tests of the spy socket lay them out. Test use only.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace kw::testsupport {

// Anything at `path`, a dangling link included.
inline bool PathExists(const std::string& path) {
  struct stat found {};
  return lstat(path.c_str(), &found) == 0;
}

// A socket file as a run that died leaves it: bound, never listened on,
// closed, so nothing answers on it.
inline void LeaveStaleSocket(const std::string& path) {
  const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(descriptor, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(descriptor);
}

}  // namespace kw::testsupport
