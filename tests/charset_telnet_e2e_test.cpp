// A caller on today's terminal: the inetutils telnet client in a UTF-8 pty,
// read back by a UTF-8 terminal emulator, dials the built door behind
// kestrowa-node with KESTROWA_CHARSET=auto. The door asks the terminal, the
// terminal answers as a UTF-8 one, and the ■ markers, the rule lines under
// the headings and the score table's box lines all show as they should,
// with the probe's marks gone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

// Bounds one wait, not the whole test: each call of Shows gets the full 8 seconds, and so does the
// wait for the client's exit.
constexpr auto kScreenLimit = std::chrono::milliseconds(8000);

// SetUp checks for the three programs and writes the board's files, but starts nothing; the test
// starts the node first and then the client, which needs the node's port.
class CharsetTelnetE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    node_program_ = testsupport::BuiltProgram("kestrowa-node");
    if (node_program_.empty()) KW_SKIP_OR_FAIL_MISSING("kestrowa-node is not built");
    telnet_ = testsupport::InstalledProgram("inetutils-telnet");
    if (telnet_.empty()) {
      KW_SKIP_OR_FAIL_MISSING(
          "inetutils-telnet is not installed (apt-get install inetutils-telnet)");
    }
    if (!bbs_.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
    // The score on the screen follows from these values: 15 uploaded files at 10 points each give
    // the 150 the test looks for. The required resumè and Kari's flag of 0 are there for the
    // notice behind [R].
    DoorConfig config = DoorInstall::BaseConfig();
    config.nodeComPort[1] = "1";
    config.pointsPerUploadedFile = 10;
    config.resumeRequired = true;
    bbs_.WriteConfig(config);
    BbsUser kari = MakeBbsUser("Kari Nordmann");
    kari.setFilesUploaded(15);
    kari.setResumeFlag(0);
    bbs_.WriteUsers({MakeBbsUser("Sysop"), kari});
    bbs_.CreateEmptyDoorFiles();
  }

  ::testing::AssertionResult Shows(const std::string& text) {
    // A failed wait reports the screen and the node's log together, since the cause may lie at
    // either end of the connection.
    if (client_.WaitFor(text, kScreenLimit)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" not on the screen:\n"
                                         << client_.screen().Text() << "\nlog:\n"
                                         << node_.log();
  }

  std::string node_program_;
  std::string telnet_;
  DoorInstall bbs_;
  testsupport::TempDir home_;
  // Members are destroyed in reverse order, so the client goes before the node, and both go before
  // the directories they use.
  RunningNode node_;
  PtySession client_{VtermScreen::veUtf8};
};

TEST_F(CharsetTelnetE2eTest, AUtf8TerminalShowsTheMarkersAndTheBoxLines) {
  // The environment reaches the door through the tool.
  ASSERT_TRUE(node_.Start(
      node_program_,
      {"--callers", "1", "--", bbs_.program(), "R", "1", "%O", "38400", "Kari Nordmann"},
      {{"KESTROWA_DRIVE_C", bbs_.dir().path().string()}, {"KESTROWA_CHARSET", "auto"}}))
      << node_.log();
  // HOME points here, so the client reads this empty file and not the settings of whoever runs the
  // test.
  home_.WriteFile(".telnetrc", "");
  ASSERT_TRUE(client_.Start({telnet_, "127.0.0.1", std::to_string(node_.port())}, "",
                            {{"TERM", "xterm"},
                             {"HOME", home_.path().string()},
                             {"LANG", "C.UTF-8"},
                             {"LC_ALL", "C.UTF-8"}}));

  // This wait comes first because the row checks below take no time limit of their own.
  ASSERT_TRUE(Shows("Hit [O] for Options"));
  const VtermScreen& screen = client_.screen();
  EXPECT_EQ(screen.RowText(1), "Kestrowan v1.11") << screen.Text();
  EXPECT_EQ(screen.RowText(2), std::string("──────────────────────────────────────"))
      << screen.Text();
  EXPECT_NE(screen.RowWith("Points scored   │     150"), 0) << screen.Text();
  EXPECT_NE(screen.RowWith("────────────────┼──────────"), 0) << screen.Text();
  EXPECT_NE(screen.RowWith("════════════════╧══════════"), 0) << screen.Text();
  // In UTF-8 ø is the bytes C3 B8 hex, which code page 865 shows as ├╕; neither form may be left
  // on the screen.
  EXPECT_EQ(screen.RowWith("├╕"), 0) << "the probe's marks are gone:\n" << screen.Text();
  EXPECT_EQ(screen.RowWith("ø"), 0) << screen.Text();

  ASSERT_TRUE(client_.Send("O"));
  ASSERT_TRUE(Shows("Select function ["));
  const int options = screen.RowWith("Options:");
  // RowWith gives 0 for no match, and 0 + 1 would compare the title's row below.
  ASSERT_NE(options, 0) << screen.Text();
  EXPECT_EQ(screen.RowText(options + 1), "────────") << screen.Text();
  ASSERT_TRUE(client_.Send("R"));
  ASSERT_TRUE(Shows("Hit any key to exit"));
  EXPECT_NE(screen.RowWith("■ You have to write a resumè about yourself"), 0) << screen.Text();
  ASSERT_TRUE(client_.Send(" "));
  ASSERT_TRUE(Shows("Select function ["));
  ASSERT_TRUE(client_.Send("Q"));
  // Only the client's ending is checked here; the exit code 0 is looked for in the node's log.
  EXPECT_FALSE(client_.WaitExit(kScreenLimit).timedOut) << screen.Text();
  EXPECT_TRUE(node_.AwaitLog(" s, exit code 0\n")) << node_.log();
}

}  // namespace
}  // namespace kw
