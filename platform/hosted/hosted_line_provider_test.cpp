#include "platform/hosted/hosted_line_provider.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace kw::platform::hosted {
namespace {

// One value of the variable and the binding expected from it. When valid is false the fields after
// it are not looked at, as the test returns before comparing them.
struct ParseCase {
  const char* text;
  bool valid;
  LineBindingKind kind;
  int descriptor;
  bool telnet;
  const char* path;
};

class ParseLineBindingTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLineBindingTest, ReadsTheVariable) {
  const ParseCase& c = GetParam();
  std::optional<LineBinding> binding = ParseLineBinding(c.text);
  ASSERT_EQ(binding.has_value(), c.valid) << c.text;
  if (!binding) return;
  EXPECT_EQ(binding->kind, c.kind);
  EXPECT_EQ(binding->descriptor, c.descriptor);
  EXPECT_EQ(binding->telnet, c.telnet);
  EXPECT_EQ(binding->path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ParseLineBindingTest,
    ::testing::Values(ParseCase{"fd:3", true, lkDescriptor, 3, false, ""},
                      ParseCase{"fd:17:telnet", true, lkDescriptor, 17, true, ""},
                      ParseCase{"/dev/ttyUSB0", true, lkPath, -1, false, "/dev/ttyUSB0"},
                      ParseCase{"/dev/pts/4", true, lkPath, -1, false, "/dev/pts/4"},
                      ParseCase{"fd:", false, lkPath, -1, false, ""},
                      ParseCase{"fd:x", false, lkPath, -1, false, ""},
                      ParseCase{"fd:-1", false, lkPath, -1, false, ""},
                      ParseCase{"fd:3:rlogin", false, lkPath, -1, false, ""},
                      ParseCase{"fd:3 ", false, lkPath, -1, false, ""},
                      ParseCase{"", false, lkPath, -1, false, ""}));

// Marks each watched line readable and returns at once, ignoring the timeout, so that tests
// driving time slices do not sleep.
class NoWait final : public TimeSlice {
 public:
  void Release(std::span<LineWatch> lines, int) override {
    for (LineWatch& line : lines) line.readable = true;
  }
};

// The callbacks given to the provider capture the fixture, so a provider must not outlive it. They
// read the environment map at each lookup, not when the provider is built.
class LineProviderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The lines only borrow these descriptors, which leaves closing them to the fixture.
    for (int descriptor : toClose) close(descriptor);
  }
  HostedLineProvider Provider() {
    return HostedLineProvider(
        [this](const std::string& name) -> std::optional<std::string> {
          auto found = environment.find(name);
          if (found == environment.end()) return std::nullopt;
          return found->second;
        },
        HostedLineProvider::Roots{root / "sys", root / "dev"},
        [this](const std::string& reason) { reasons.push_back(reason); });
  }
  std::pair<int, int> SocketPair() {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    toClose.push_back(pair[0]);
    toClose.push_back(pair[1]);
    return {pair[0], pair[1]};
  }
  // The test's peer writes in one go: what has arrived once anything has is all.
  static std::string ReceiveAll(SerialLine& line) {
    std::string bytes;
    // Gives up after 50 empty polls of 100 ms, about five seconds. A poll that finds input does
    // not count as idle, since a filter may swallow all of it and leave Receive with nothing to
    // return.
    for (int idle = 0; idle < 50 && bytes.empty();) {
      while (std::optional<uint8_t> byte = line.Receive())
        bytes.push_back(static_cast<char>(*byte));
      pollfd entry{line.WaitDescriptor(), POLLIN, 0};
      // The check of bytes comes first so that no time is spent polling once something has
      // arrived.
      if (bytes.empty() && poll(&entry, 1, 100) <= 0) ++idle;
    }
    return bytes;
  }
  // Returns what a single read delivers, at most 256 bytes. A timeout, end of stream and a read
  // error all give an empty string.
  static std::string ReadPeer(int descriptor) {
    char buffer[256];
    pollfd entry{descriptor, POLLIN, 0};
    if (poll(&entry, 1, 5000) <= 0) return "";
    ssize_t count = read(descriptor, buffer, sizeof buffer);
    return count > 0 ? std::string(buffer, static_cast<size_t>(count)) : "";
  }

  testsupport::TempDir root;
  std::map<std::string, std::string> environment;
  std::vector<std::string> reasons;
  std::vector<int> toClose;
};

TEST_F(LineProviderTest, InheritedSocketIsTheLineOfTheFirstUart) {
  auto [ours, peer] = SocketPair();
  environment["KESTROWA_LINE"] = "fd:" + std::to_string(ours);
  HostedLineProvider provider = Provider();
  std::unique_ptr<SerialLine> line = provider.OpenLine(0x3E8);
  ASSERT_TRUE(line);
  // Six bytes go in and five come out: of the two LFs only the one right after the CR is dropped.
  // The leading FF FB 01 would be a telnet command, but a raw line passes it on as data.
  ASSERT_EQ(write(peer, "\xFF\xFB\x01\r\n\n", 6), 6);
  EXPECT_EQ(ReceiveAll(*line), "\xFF\xFB\x01\r\n") << "raw bytes but for the LF of CR LF";
  line->Send(0xFF);
  line->Flush();
  EXPECT_EQ(ReadPeer(peer), "\xFF");
  EXPECT_TRUE(reasons.empty());

  // The base differs from the first call, yet the variable is already claimed by 3E8, and the
  // reason names that port.
  EXPECT_FALSE(provider.OpenLine(0x2F8)) << "one caller line per run";
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0], "Serial port at 2F8: KESTROWA_LINE=fd:" + std::to_string(ours) +
                            " is the line of the port at 3E8");
  // The line has to be destroyed before the write, which then shows what its destructor left of
  // the borrowed socket.
  line.reset();
  EXPECT_EQ(write(ours, "x", 1), 1) << "the BBS's socket is neither shut down nor closed";
}

TEST_F(LineProviderTest, TelnetSocketIsFilteredBothWays) {
  auto [ours, peer] = SocketPair();
  environment["KESTROWA_LINE"] = "fd:" + std::to_string(ours) + ":telnet";
  HostedLineProvider provider = Provider();
  std::unique_ptr<SerialLine> line = provider.OpenLine(0x3F8);
  ASSERT_TRUE(line);
  EXPECT_EQ(ReadPeer(peer), "\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03")
      << "WILL ECHO, WILL SGA, DO SGA at the start";
  const std::string doSga = "\xFF\xFD\x03";
  const std::string doTerminalType = "\xFF\xFD\x18";
  const std::string wire =
      doSga + "a\r" + std::string(1, '\0') + "\xFF\xFF" + "b\r\n" + doTerminalType;
  ASSERT_EQ(write(peer, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
  EXPECT_EQ(ReceiveAll(*line), std::string("a\r\xFF") + "b\r");
  EXPECT_EQ(ReadPeer(peer), "\xFF\xFC\x18") << "WONT TERMINAL-TYPE; the agreed SGA unanswered";
  line->Send(0xFF);
  line->Flush();
  EXPECT_EQ(ReadPeer(peer), "\xFF\xFF");
  // The client closes its side once the door has, as clients do.
  shutdown(peer, SHUT_WR);
}

// KESTROWA_CHARSET on the socket line: what ø (9B) and ■ (FE) become on the
// way out, and what the caller's "ø" becomes on the way in.
TEST_F(LineProviderTest, TheCharsetVariablePicksWhatTheCallerGets) {
  struct CharsetCase {
    const char* value;  // nullptr: unset
    std::string out;
    std::string in;
    bool reported;
  };
  const CharsetCase cases[] = {
      {nullptr, "\x9B\xFE", "\xC3\xB8", false},
      {"cp865", "\x9B\xFE", "\xC3\xB8", false},
      {"utf8", "\xC3\xB8\xE2\x96\xA0", "\x9B", false},
      {"UTF-8", "\xC3\xB8\xE2\x96\xA0", "\x9B", false},
      {"auto", "\x9B\xFE", "\xC3\xB8", false},  // CP865 until the terminal is asked
      {"latin1", "\x9B\xFE", "\xC3\xB8", true},
  };
  for (const CharsetCase& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    auto [ours, peer] = SocketPair();
    environment["KESTROWA_LINE"] = "fd:" + std::to_string(ours);
    if (c.value) {
      environment["KESTROWA_CHARSET"] = c.value;
    } else {
      environment.erase("KESTROWA_CHARSET");
    }
    reasons.clear();
    HostedLineProvider provider = Provider();
    std::unique_ptr<SerialLine> line = provider.OpenLine(0x3F8);
    ASSERT_TRUE(line);
    line->Send(0x9B);
    line->Send(0xFE);
    line->Flush();
    EXPECT_EQ(ReadPeer(peer), c.out);
    ASSERT_EQ(write(peer, "\xC3\xB8", 2), 2);
    EXPECT_EQ(ReceiveAll(*line), c.in);
    ASSERT_EQ(reasons.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(reasons[0],
                "KESTROWA_CHARSET=latin1 is neither cp865, utf8 nor auto: the "
                "caller gets CP865");
    }
  }
}

TEST_F(LineProviderTest, PtyPathIsATtyLine) {
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  toClose.push_back(master);
  // Both calls must succeed before the other side of the pair can be opened by its path.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  environment["KESTROWA_LINE"] = ptsname(master);
  HostedLineProvider provider = Provider();
  std::unique_ptr<SerialLine> line = provider.OpenLine(0x3F8);
  ASSERT_TRUE(line) << (reasons.empty() ? "" : reasons[0]);
  ASSERT_EQ(write(master, "k\r\n", 3), 3);
  // The CR arriving as CR also shows that the tty does not map it to LF on input, as default
  // terminal settings do.
  EXPECT_EQ(ReceiveAll(*line), "k\r") << "the LF of CR LF dropped";
  line->Send('s');
  line->Flush();
  EXPECT_EQ(ReadPeer(master), "s");
  EXPECT_TRUE(line->CarrierDetect());
}

// The name becomes part of the test's name, an empty value leaves the variable unset, and the
// reason is the text expected after the port prefix.
struct RefusalCase {
  const char* name;
  std::string value;
  std::string reason;
};

class LineRefusalTest : public LineProviderTest,
                        public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LineRefusalTest, UartWithoutLineShowsNoCarrierAndTellsWhyOnce) {
  if (!GetParam().value.empty()) environment["KESTROWA_LINE"] = GetParam().value;
  HostedLineProvider provider = Provider();
  NoWait noWait;
  PcMachine pc(provider, noWait);
  for (int i = 0; i < 3; ++i) {
    // 0x3FE is the modem status register, offset 6 from base 0x3F8. Three rounds must still give
    // one reason; the provider reports each failed call, so the machine may not ask it again.
    EXPECT_EQ(pc.In(0x3FE) & Uart8250::kMsrDcd, 0);
    pc.ReleaseTimeSlice();
  }
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0], "Serial port at 3F8: " + GetParam().reason);
}

// The missing device's path appears twice, once from the variable and once from the tty line's own
// reason. The last case finds nothing because the temporary root has no sys directory.
INSTANTIATE_TEST_SUITE_P(
    Reasons, LineRefusalTest,
    ::testing::Values(
        RefusalCase{"MissingDevice", "/nonexistent/ttyUSB0",
                    "KESTROWA_LINE=/nonexistent/ttyUSB0: /nonexistent/ttyUSB0: No such file or "
                    "directory"},
        RefusalCase{"ClosedDescriptor", "fd:987", "KESTROWA_LINE=fd:987: Bad file descriptor"},
        RefusalCase{"Malformed", "fd:x",
                    "KESTROWA_LINE=fd:x is neither a device path nor fd:N or fd:N:telnet"},
        RefusalCase{"NoSerialDeviceAtTheBase", "",
                    "no serial device has this I/O address (KESTROWA_LINE names the line)"}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) {
      return std::string(param.param.name);
    });

TEST_F(LineProviderTest, UnconnectedSocketIsRefused) {
  // The socket is of the right type but has no peer, so it passes the type check and fails at
  // getpeername.
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  toClose.push_back(listener);
  environment["KESTROWA_LINE"] = "fd:" + std::to_string(listener);
  HostedLineProvider provider = Provider();
  EXPECT_FALSE(provider.OpenLine(0x3F8));
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_NE(reasons[0].find("socket not connected"), std::string::npos) << reasons[0];
}

TEST_F(LineProviderTest, SerialDeviceFoundByItsIoAddress) {
  root.WriteFile("sys/class/tty/ttyS0/port", "0x3F8\n");
  root.WriteFile("sys/class/tty/ttyS1/port", "0x2F8\n");
  // Both devices claim 0x2E8. Sorted as text ttyS10 would come before ttyS3; sorted by number
  // ttyS3 wins.
  root.WriteFile("sys/class/tty/ttyS10/port", "0x2E8\n");
  root.WriteFile("sys/class/tty/ttyS3/port", "0x2E8\n");
  root.WriteFile("sys/class/tty/ttyS4/port", "0x0\n");
  // The address would match 0x3E8, so it is the name alone that rules this device out.
  root.WriteFile("sys/class/tty/ttyUSB0/port", "0x3E8\n");
  HostedLineProvider provider = Provider();
  EXPECT_EQ(provider.FindSerialDevice(0x3F8), root / "dev/ttyS0");
  EXPECT_EQ(provider.FindSerialDevice(0x2F8), root / "dev/ttyS1");
  EXPECT_EQ(provider.FindSerialDevice(0x2E8), root / "dev/ttyS3") << "lowest number first";
  EXPECT_FALSE(provider.FindSerialDevice(0x3E8)) << "only ttyS devices are 8250 ports";

  // With the variable unset the search finds ttyS1, but the temporary dev directory has no such
  // file. The reason therefore carries the device path without the variable's name.
  EXPECT_FALSE(provider.OpenLine(0x2F8)) << "there is no such device file";
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_EQ(reasons[0],
            "Serial port at 2F8: " + (root / "dev/ttyS1") + ": No such file or directory");
}

}  // namespace
}  // namespace kw::platform::hosted
