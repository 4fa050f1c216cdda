// A caller with a real telnet client: the built door behind kestrowa-node in
// a temporary BBS, dialled with the inetutils telnet client running on a
// pty, whose screen is read back through a terminal emulator. The client is
// left as a caller has it: in line mode with local echo until the door
// negotiates, Backspace sent as DEL, and Enter sent as the client's own
// setting makes it (CR LF with "toggle crlf", else CR NUL).
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/missing_program.h"
#include "testsupport/program_run.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tools/node_e2e_fixture.h"
#include "testsupport/vterm/pty_session.h"

namespace kw {
namespace {

using testsupport::DoorInstall;
using testsupport::MakeBbsUser;
using testsupport::PtySession;
using testsupport::RunningNode;
using testsupport::VtermScreen;

constexpr const char* kTelnetClient = "inetutils-telnet";
constexpr const char* kHeader = "Kestrowan v1.11";
constexpr const char* kNamePrompt = "Enter name of user to edit (blank = exit): ";
constexpr auto kScreenLimit = std::chrono::milliseconds(8000);

struct EndOfLine {
  const char* name;
  bool crlf;  // the client's "toggle crlf": Enter as CR LF, else CR NUL
};

void PrintTo(const EndOfLine& end, std::ostream* out) { *out << end.name; }

class NodeTelnetE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node_program_ = testsupport::BuiltProgram("kestrowa-node");
    if (node_program_.empty()) KW_SKIP_OR_FAIL_MISSING("kestrowa-node is not built");
    telnet_ = testsupport::InstalledProgram(kTelnetClient);
    if (telnet_.empty()) {
      KW_SKIP_OR_FAIL_MISSING(
          "inetutils-telnet is not installed (apt-get install inetutils-telnet)");
    }
    if (!bbs_.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
    // Both nodes remote: the line is the one KESTROWA_LINE names.
    DoorConfig config = DoorInstall::BaseConfig();
    config.nodeComPort[1] = "1";
    config.nodeComPort[2] = "1";
    bbs_.WriteConfig(config);
    BbsUser sysop = MakeBbsUser("Sysop");
    sysop.setAccessFlags(afSysop);
    bbs_.WriteUsers({sysop, MakeBbsUser("Kari Nordmann")});
    bbs_.CreateEmptyDoorFiles();
  }

  // The SysOp's interactive run on the node the tool gives the call.
  void StartNode() {
    ASSERT_TRUE(node_.Start(
        node_program_, {"--callers", "2", "--", bbs_.program(), "R", "0", "%O", "38400", "Sysop"},
        {{"KESTROWA_DRIVE_C", bbs_.dir().path().string()}}))
        << node_.log();
  }

  // The client reads its settings from $HOME/.telnetrc, by host.
  void SetClientEnter(const EndOfLine& enter) {
    home_.WriteFile(".telnetrc", enter.crlf ? "127.0.0.1\n  toggle crlf\n" : "");
  }

  void Dial() { Dial(client_); }
  void Dial(PtySession& client) {
    const uint16_t port = port_ != 0 ? port_ : node_.port();
    ASSERT_TRUE(client.Start({telnet_, "127.0.0.1", std::to_string(port)}, "",
                             {{"TERM", "xterm"}, {"HOME", home_.path().string()}}));
  }

  // The tool under systemd-socket-activate on a port of its own, for an
  // ordinary caller's interactive run on the board's nodes: with `accept`
  // one process per caller (--inetd), else one for all on the passed socket.
  void StartUnderSocketActivation(bool accept) {
    const std::string activate = testsupport::InstalledProgram("systemd-socket-activate");
    if (activate.empty()) {
      KW_SKIP_OR_FAIL_MISSING("systemd-socket-activate is not installed (apt-get install systemd)");
    }
    port_ = testsupport::FreeLoopbackPort();
    ASSERT_NE(port_, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port_);
    std::vector<std::string> words = {activate, "-l", address};
    if (accept) words.insert(words.end(), {"-a", "--inetd"});
    words.insert(words.end(), {"-E", "KESTROWA_DRIVE_C", node_program_});
    if (accept) words.push_back("--inetd");
    words.insert(words.end(), {"--door", bbs_.doorDirectory(), "--", bbs_.program(), "R", "1", "%O",
                               "38400", "Kari Nordmann"});
    ASSERT_TRUE(node_.Launch(words, {{"KESTROWA_DRIVE_C", bbs_.dir().path().string()}}));
    ASSERT_TRUE(node_.AwaitLog("Listening on " + address)) << node_.log();
  }

  // Waits for `text` on the client's screen; a failure shows the screen.
  ::testing::AssertionResult Shows(const std::string& text) {
    if (client_.WaitFor(text, kScreenLimit)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" not on the screen:\n"
                                         << client_.screen().Text() << "\nlog:\n"
                                         << node_.log();
  }

  // The client ends when the door has closed the line, and says so.
  ::testing::AssertionResult ClientSawTheLineClose() {
    const testsupport::PtyExit end = client_.WaitExit(kScreenLimit);
    if (!end.timedOut &&
        client_.output().find("Connection closed by foreign host.") != std::string::npos) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the client " << end.Describe() << ":\n"
                                         << client_.screen().Text() << "\nlog:\n"
                                         << node_.log();
  }

  std::string node_program_;
  std::string telnet_;
  DoorInstall bbs_;
  testsupport::TempDir home_;
  RunningNode node_;
  uint16_t port_ = 0;  // set when the tool is not the one listening
  PtySession client_{VtermScreen::veCp865};
};

class NodeTelnetEnterTest : public NodeTelnetE2eTest,
                            public ::testing::WithParamInterface<EndOfLine> {};

TEST_P(NodeTelnetEnterTest, HotKeysAnEditedNameAndEnterWorkAsTheCallerTypesThem) {
  SetClientEnter(GetParam());
  StartNode();
  Dial();

  // The client wrote its own lines first; the door's first clear puts the
  // header at the top left.
  ASSERT_TRUE(Shows("Hit [O] for Options"));
  EXPECT_EQ(client_.screen().RowText(1), kHeader) << client_.screen().Text();
  EXPECT_EQ(client_.screen().RowWith("Connected to"), 0) << client_.screen().Text();

  // Hot keys without Enter: in line mode the client would keep them.
  ASSERT_TRUE(client_.Send("O"));
  ASSERT_TRUE(Shows("Select function ["));
  EXPECT_EQ(client_.screen().RowText(1), kHeader) << client_.screen().Text();
  ASSERT_TRUE(client_.Send("U"));
  ASSERT_TRUE(Shows(kNamePrompt));
  EXPECT_EQ(client_.screen().RowText(1), kHeader) << client_.screen().Text();

  // A typing slip mended with Backspace, which the client sends as DEL. The
  // field shows each key once: the door's echo, no local one.
  ASSERT_TRUE(client_.Send("Kari Nordmanx\x7Fn"));
  ASSERT_TRUE(Shows(std::string(kNamePrompt) + "Kari Nordmann"));
  const int field = client_.screen().RowWith(kNamePrompt);
  EXPECT_EQ(client_.screen().RowText(field),
            std::string(kNamePrompt) + "Kari Nordmann" + std::string(30 - 13, '.'))
      << client_.screen().Text();
  EXPECT_EQ(client_.screen().RowWith("Nordmanx"), 0) << client_.screen().Text();

  // One Enter: the report waits for its key, so the D that follows opens the
  // detailed list. An end of line read as two keys would have left the report
  // at once and taken D at the menu.
  ASSERT_TRUE(client_.Send("\r"));
  ASSERT_TRUE(Shows("Viewing: Kari Nordmann"));
  ASSERT_TRUE(Shows("any other key = exit"));
  EXPECT_EQ(client_.screen().RowText(1), kHeader) << client_.screen().Text();
  EXPECT_EQ(client_.screen().RowWith("not found"), 0) << client_.screen().Text();
  ASSERT_TRUE(client_.Send("D"));
  ASSERT_TRUE(Shows("Files uploaded"));
  ASSERT_TRUE(Shows("Hit any key to exit"));
  EXPECT_EQ(client_.screen().RowText(1), kHeader) << client_.screen().Text();

  ASSERT_TRUE(client_.Send(" "));
  ASSERT_TRUE(Shows("any other key = exit"));
  ASSERT_TRUE(client_.Send("x"));
  ASSERT_TRUE(Shows("Select function ["));
  ASSERT_TRUE(client_.Send("Q"));
  EXPECT_TRUE(ClientSawTheLineClose());

  EXPECT_TRUE(node_.AwaitLog("node 1: call from 127.0.0.1:")) << node_.log();
  EXPECT_TRUE(node_.AwaitLog("node 1: call ended after ")) << node_.log();
  EXPECT_TRUE(node_.AwaitLog(" s, exit code 0\n")) << node_.log();
}

INSTANTIATE_TEST_SUITE_P(EndsOfLine, NodeTelnetEnterTest,
                         ::testing::Values(EndOfLine{"CrLf", true}, EndOfLine{"CrNul", false}),
                         [](const ::testing::TestParamInfo<EndOfLine>& end) {
                           return std::string(end.param.name);
                         });

class NodeSocketActivationTest : public NodeTelnetE2eTest,
                                 public ::testing::WithParamInterface<bool> {};

// Two callers at once under systemd's socket activation: each on a node of
// its own, whether one process serves both or one process each.
TEST_P(NodeSocketActivationTest, ServesTelnetCallersEachOnANodeOfItsOwn) {
  StartUnderSocketActivation(GetParam());
  PtySession second{VtermScreen::veCp865};
  Dial();
  ASSERT_TRUE(Shows("Hit [O] for Options"));
  EXPECT_TRUE(node_.AwaitLog("node 1: call from 127.0.0.1:")) << node_.log();
  Dial(second);
  ASSERT_TRUE(second.WaitFor("Hit [O] for Options", kScreenLimit))
      << second.screen().Text() << "\nlog:\n"
      << node_.log();
  EXPECT_TRUE(node_.AwaitLog("node 2: call from 127.0.0.1:")) << node_.log();
  EXPECT_EQ(client_.screen().RowText(1), kHeader) << client_.screen().Text();
  EXPECT_NE(client_.screen().Text().find("Kari Nordmann"), std::string::npos)
      << client_.screen().Text();

  for (PtySession* caller : {&client_, &second}) {
    ASSERT_TRUE(caller->Send("O"));
    ASSERT_TRUE(caller->WaitFor("Select function [", kScreenLimit)) << caller->screen().Text();
    ASSERT_TRUE(caller->Send("Q"));
    const testsupport::PtyExit end = caller->WaitExit(kScreenLimit);
    EXPECT_FALSE(end.timedOut) << caller->screen().Text();
    EXPECT_NE(caller->output().find("Connection closed by foreign host."), std::string::npos)
        << caller->screen().Text();
  }
  EXPECT_TRUE(node_.AwaitLog(" s, exit code 0\n")) << node_.log();
  EXPECT_TRUE(node_.AwaitLog(" s, exit code 0\n")) << node_.log();
  EXPECT_EQ(node_.log().find("node 3:"), std::string::npos) << node_.log();
}

INSTANTIATE_TEST_SUITE_P(AcceptOrNot, NodeSocketActivationTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& accept) {
                           return std::string(accept.param ? "AcceptInetd" : "ListenFds");
                         });

// The SysOp stops the tool during a call: the door gets the signal and ends
// the run, the caller's line closes, and the tool ends after it.
TEST_F(NodeTelnetE2eTest, AStopSignalEndsTheCallsAndThenTheTool) {
  StartNode();
  Dial();
  ASSERT_TRUE(Shows("Hit [O] for Options"));
  node_.Signal(SIGTERM);
  EXPECT_TRUE(node_.AwaitLog("stopping on SIGTERM: no more calls taken; passed on to 1 call"))
      << node_.log();
  EXPECT_TRUE(ClientSawTheLineClose());
  EXPECT_TRUE(node_.AwaitLog("node 1: call ended after ")) << node_.log();
  const testsupport::NodeExit end = node_.WaitExit();
  EXPECT_TRUE(end.exited) << node_.log();
  EXPECT_EQ(end.exitCode, 0) << node_.log();
}

}  // namespace
}  // namespace kw
