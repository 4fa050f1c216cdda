#include "tools/node_ways_in.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kw::tools {
namespace {

// Tries IPv4 first, then IPv6. Text that is neither leaves the family 0, which the loopback test
// asserts against, so a mistyped case shows up as such. The port stays 0 until a test sets it.
sockaddr_storage Address(const char* text) {
  sockaddr_storage address{};
  auto* in = reinterpret_cast<sockaddr_in*>(&address);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, text, &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
  } else if (inet_pton(AF_INET6, text, &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
  }
  return address;
}

TEST(WaysInTest, OnlyLoopbackAndLocalSocketsStayOnThisMachine) {
  struct Case {
    const char* address;
    bool stays;
  };
  const Case cases[] = {
      {"127.0.0.1", true},        {"127.255.0.9", true}, {"::1", true},
      {"::ffff:127.0.0.1", true}, {"0.0.0.0", false},    {"::", false},
      {"192.168.1.10", false},    {"128.0.0.1", false},  {"::ffff:10.0.0.1", false},
      {"fe80::1", false},
  };
  for (const Case& c : cases) {
    const sockaddr_storage address = Address(c.address);
    ASSERT_NE(address.ss_family, 0) << c.address;
    EXPECT_EQ(StaysOnThisMachine(reinterpret_cast<const sockaddr*>(&address)), c.stays)
        << c.address;
  }
  sockaddr_un local{};
  // Only the family is filled in, no path, so the answer has to come from the family alone.
  local.sun_family = AF_UNIX;
  EXPECT_TRUE(StaysOnThisMachine(reinterpret_cast<const sockaddr*>(&local)));
}

TEST(WaysInTest, ListensOnLoopbackAndBeyondItOnlyWhenTold) {
  std::string error;
  std::vector<WayIn> ways = Listen({"127.0.0.1", 0}, false, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(ways.size(), 1u);
  EXPECT_EQ(ways[0].name.rfind("127.0.0.1:", 0), 0u) << ways[0].name;
  EXPECT_NE(ways[0].name, "127.0.0.1:0");
  close(ways[0].fd);

  EXPECT_TRUE(Listen({"0.0.0.0", 0}, false, error).empty());
  // Nothing was bound, so the text names the address as it was asked for, port 0 included.
  EXPECT_EQ(error,
            "0.0.0.0:0 can be reached beyond this machine, and every caller there would run the "
            "door as the user the command line names: give --public to allow it");
  error.clear();
  ways = Listen({"0.0.0.0", 0}, true, error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(ways.size(), 1u);
  close(ways[0].fd);

  // IPv6 loopback, where the machine has it; [::] only with leave.
  ways = Listen({"::1", 0}, false, error);
  // A machine without IPv6 gives an empty list here, which is no failure. It may leave a text in
  // `error`, so that is cleared before the next call.
  if (!ways.empty()) {
    EXPECT_EQ(ways[0].name.rfind("[::1]:", 0), 0u) << ways[0].name;
    close(ways[0].fd);
  }
  error.clear();
  EXPECT_TRUE(Listen({"::", 0}, false, error).empty());
  EXPECT_NE(error.find("[::]:0 can be reached beyond this machine"), std::string::npos) << error;
}

// In a child, as systemd starts the tool: the sockets at 3 on, named by
// LISTEN_FDS for this very process. Exit 0 when `check` holds.
int InChildWithPassed(int passed, const std::string& forProcess,
                      bool (*check)(const std::vector<WayIn>&, const std::string&)) {
  // The fork keeps the changed environment and the overwritten descriptor 3 out of the test
  // process, which goes on to run other tests.
  const pid_t child = fork();
  if (child == 0) {
    // systemd numbers passed sockets from 3. If `passed` is 3 already, dup2 leaves it as it is.
    dup2(passed, 3);
    // An empty `forProcess` means the child itself, whose pid is known only after the fork. The
    // temporary string lives until setenv returns, and setenv copies the text.
    setenv("LISTEN_PID", forProcess.empty() ? std::to_string(getpid()).c_str() : forProcess.c_str(),
           1);
    setenv("LISTEN_FDS", "1", 1);
    setenv("LISTEN_FDNAMES", "kestrowa-node.socket", 1);
    std::string error;
    const std::vector<WayIn> ways = PassedListeners(false, error);
    // Checked whatever the pid was, so a socket meant for another process must still have its
    // variables removed.
    const bool cleared = std::getenv("LISTEN_PID") == nullptr &&
                         std::getenv("LISTEN_FDS") == nullptr &&
                         std::getenv("LISTEN_FDNAMES") == nullptr;
    // _exit skips the exit handlers and the stdio buffers inherited from the parent, which could
    // otherwise print the parent's pending output twice. Only a status gets back, so `check` has
    // to judge inside the child.
    _exit(cleared && check(ways, error) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal gives -1, which no test takes for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WaysInTest, TakesTheListeningSocketsSystemdPassesAndOnlyThose) {
  std::string error;
  std::vector<WayIn> ways = Listen({"127.0.0.1", 0}, false, error);
  ASSERT_EQ(ways.size(), 1u);
  EXPECT_EQ(InChildWithPassed(ways[0].fd, "",
                              [](const std::vector<WayIn>& found, const std::string& why) {
                                return why.empty() && found.size() == 1 && found[0].fd == 3 &&
                                       found[0].name.rfind("127.0.0.1:", 0) == 0;
                              }),
            0);
  // Meant for another process: left alone, and out of the door's way.
  EXPECT_EQ(InChildWithPassed(ways[0].fd, "1",
                              [](const std::vector<WayIn>& found, const std::string& why) {
                                return why.empty() && found.empty();
                              }),
            0);
  close(ways[0].fd);

  int pair[2];
  // A connected pair is a stream socket that does not listen, much like the one a unit with
  // Accept=yes hands over.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(InChildWithPassed(pair[0], "",
                              [](const std::vector<WayIn>& found, const std::string& why) {
                                return found.empty() &&
                                       why ==
                                           "passed descriptor 3 is not a listening stream "
                                           "socket (a socket unit with Accept=yes wants "
                                           "--inetd)";
                              }),
            0);
  close(pair[0]);
  close(pair[1]);
}

TEST(WaysInTest, NamesAddressesAsTheLogShowsThem) {
  sockaddr_storage address = Address("::1");
  reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(2323);
  // The length passed is that of the family's own structure, not of the larger sockaddr_storage.
  EXPECT_EQ(NumericAddress(reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_in6)),
            "[::1]:2323");
  // The host alone carries neither brackets nor port, so two connections from one address give the
  // same text.
  EXPECT_EQ(NumericHost(reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_in6)), "::1");
  address = Address("10.1.2.3");
  reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(40000);
  EXPECT_EQ(NumericAddress(reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_in)),
            "10.1.2.3:40000");
  EXPECT_EQ(NumericHost(reinterpret_cast<const sockaddr*>(&address), sizeof(sockaddr_in)),
            "10.1.2.3");
}

}  // namespace
}  // namespace kw::tools
