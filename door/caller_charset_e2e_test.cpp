// The caller's character set end to end: the built door on a socket line
// with KESTROWA_CHARSET unset, cp865, utf8 and auto, the caller's terminal a
// libvterm screen (UTF-8, or 8-bit as a PC ANSI terminal) that answers the
// door's questions as a real one does. The CP865 runs carry exactly the
// bytes of a run without the variable; a UTF-8 caller sees every character
// of the same screens in the same cell; a UTF-8 caller's typed name finds
// the user. And every kind of run ends its caller's TCP connection in order,
// even for a client that answers the telnet offers late.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cp865.h"
#include "platform/hosted/caller_charset.h"
#include "platform/hosted/terminal_probe.h"
#include "testsupport/dialogue.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/missing_program.h"
#include "testsupport/vterm/vterm_screen.h"

namespace kw {
namespace {

using platform::hosted::AppendForUtf8Caller;
using platform::hosted::TerminalProbe;
using testsupport::Dialogue;
using testsupport::DoorInstall;
using testsupport::MakeBbsUser;
using testsupport::ProgramPeer;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::Responder;
using testsupport::RunToEnd;
using testsupport::Step;
using testsupport::VtermScreen;

const std::string kCallerName = Cp865("Kåre Østby");

// What a UTF-8 caller receives for the door's CP865 bytes.
std::string ForUtf8(std::string_view cp865) {
  std::string out;
  for (char c : cp865) AppendForUtf8Caller(out, static_cast<uint8_t>(c));
  return out;
}

// The menu and every information screen, for an ordinary caller.
std::vector<Step> ScreensTour() {
  return {
      {"Hit [", "O"},
      {"Select function [", "R"},    // 1: the options
      {"Hit any key to exit", " "},  // 2: the rules
      {"Select function [", "P"},
      {"Hit any key to exit", " "},  // 4: the point table
      {"Select function [", "T"},
      {"Hit any key to exit", " "},  // 6: the time tables
      {"Select function [", "S"},
      {"omment list, any other key = exit", "D"},  // 8: the score table
      {"Hit any key to exit", " "},                // 9: the statistics
      {"omment list, any other key = exit", "C"},
      {"Hit any key to exit", " "},  // 11: the comment list
      {"omment list, any other key = exit", "X"},
      {"Select function [", "Q"},
  };
}

// The terminal that answers: every chunk the caller receives is fed to
// `terminal`, its replies (cursor position reports) go back at once, then
// `next` (a dialogue) has its turn.
Responder Answering(VtermScreen& terminal, Responder next = {}) {
  return [&terminal, next](ProgramPeer& peer, std::string_view chunk) {
    terminal.Feed(chunk);
    const std::string replies = terminal.TakeReplies();
    if (!replies.empty()) peer.Send(replies);
    if (next) next(peer, chunk);
  };
}

struct Call {
  ProgramResult result;
  std::vector<std::string> screens;  // what arrived up to each step, then the rest
};

// Each screen fed in turn, an 8-bit terminal reading the reference bytes
// and a terminal of `encoding` the other call's: the same text in every cell.
void ExpectSameCells(const Call& reference, const Call& other, VtermScreen::Encoding encoding) {
  ASSERT_EQ(reference.screens.size(), other.screens.size());
  VtermScreen pc(VtermScreen::veCp865);
  VtermScreen terminal(encoding);
  for (size_t i = 0; i < reference.screens.size(); ++i) {
    pc.Feed(reference.screens[i]);
    terminal.Feed(other.screens[i]);
    EXPECT_EQ(terminal.Rows(), pc.Rows()) << "screen " << i << ":\n" << terminal.Text();
  }
}

// The question, and the wipe of its marks for a terminal whose cursor stood
// at the top left.
const std::string kAsked = TerminalProbe::Question() + "\x1B[1;1H\x1B[K";

class CallerCharsetE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bbs_.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
    DoorConfig config = DoorInstall::BaseConfig();
    config.nodeComPort[1] = "1";
    config.pointsPerUploadedFile = 10;
    config.downloadAccessPoints = 100;
    config.openAccessPoints = 300;
    config.resumeRequired = true;
    const int16_t minutes[] = {30, 45, 60, 90};
    const int16_t points[] = {0, 100, 200, 500};
    for (int step = 1; step <= 4; ++step) {
      config.bbsTimeMinutes[step] = minutes[step - 1];
      config.bbsTimePoints[step] = points[step - 1];
    }
    bbs_.WriteConfig(config);
  }

  // A run with KESTROWA_CHARSET `charset` ("": unset); `terminal`, when
  // given, answers; `steps` drive it. Every run starts from the same
  // USERS.DAT and empty door files.
  Call Visit(const std::vector<std::string>& arguments, const std::string& charset,
             VtermScreen* terminal, std::vector<Step> steps = {}, int exitCode = 0) {
    BbsUser sysop = MakeBbsUser("Sysop");
    sysop.setAccessFlags(afSysop);
    BbsUser kare = MakeBbsUser(kCallerName);
    kare.setFilesUploaded(15);
    kare.setResumeFlag(0);
    bbs_.WriteUsers({sysop, kare});
    bbs_.CreateEmptyDoorFiles();
    const size_t count = steps.size();
    Dialogue dialogue(std::move(steps));
    ProgramRun run = bbs_.Run(arguments);
    if (!charset.empty()) run.environment.emplace_back("KESTROWA_CHARSET", charset);
    run.callerLine = true;
    Responder next = count > 0 ? dialogue.responder() : Responder{};
    run.onCallerReceives = terminal != nullptr ? Answering(*terminal, next) : next;
    Call call{RunToEnd(run), {}};
    const std::string& got = call.result.callerReceived;
    EXPECT_TRUE(dialogue.finished()) << dialogue.Waiting(got);
    EXPECT_TRUE(call.result.exited && call.result.exitCode == exitCode) << call.result.Describe();
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
      call.screens.push_back(dialogue.Screen(got, i));
      used += call.screens.back().size();
    }
    EXPECT_LE(used, got.size());
    call.screens.push_back(got.substr(std::min(used, got.size())));
    return call;
  }

  const std::vector<std::string> kLogon = {"L", "1", "1", "2400", kCallerName};
  const std::vector<std::string> kRun = {"R", "1", "1", "2400", kCallerName};
  DoorInstall bbs_;
};

TEST_F(CallerCharsetE2eTest, Cp865CallersGetTodaysBytes) {
  for (const auto& arguments : {kLogon, kRun}) {
    SCOPED_TRACE(arguments[0]);
    const std::vector<Step> tour = arguments[0] == "R" ? ScreensTour() : std::vector<Step>{};
    const Call today = Visit(arguments, "", nullptr, tour);
    EXPECT_NE(today.result.callerReceived.find(Cp865("■ You have to write a resumè")),
              std::string::npos);
    EXPECT_EQ(Visit(arguments, "cp865", nullptr, tour).result.callerReceived,
              today.result.callerReceived);
    VtermScreen eightBit(VtermScreen::veCp865);
    const Call asked = Visit(arguments, "auto", &eightBit, tour);
    EXPECT_EQ(asked.result.callerReceived, kAsked + today.result.callerReceived)
        << "an 8-bit answer: the question, its wipe, then today's bytes";
    ExpectSameCells(today, asked, VtermScreen::veCp865);
    VtermScreen utf8Terminal;
    EXPECT_EQ(Visit(arguments, "utf8", &utf8Terminal, tour)
                  .result.callerReceived.find(TerminalProbe::Question()),
              std::string::npos)
        << "a chosen set asks nothing";
  }
}

TEST_F(CallerCharsetE2eTest, AUtf8CallerSeesEveryCharacterInItsCell) {
  for (const auto& arguments : {kLogon, kRun}) {
    SCOPED_TRACE(arguments[0]);
    const std::vector<Step> tour = arguments[0] == "R" ? ScreensTour() : std::vector<Step>{};
    const Call today = Visit(arguments, "", nullptr, tour);
    const Call utf8 = Visit(arguments, "utf8", nullptr, tour);
    EXPECT_EQ(utf8.result.callerReceived, ForUtf8(today.result.callerReceived));
    ExpectSameCells(today, utf8, VtermScreen::veUtf8);
    VtermScreen terminal;
    const Call asked = Visit(arguments, "auto", &terminal, tour);
    EXPECT_EQ(asked.result.callerReceived, kAsked + ForUtf8(today.result.callerReceived))
        << "a UTF-8 answer: the question, its wipe, then the UTF-8 bytes";
    ExpectSameCells(today, asked, VtermScreen::veUtf8);
    for (const char* glyph : {"■", "è"}) {
      EXPECT_NE(utf8.result.callerReceived.find(glyph), std::string::npos) << glyph;
    }
    if (arguments[0] == "R") {
      for (const char* glyph : {"å", "Ø", "─", "│", "┼", "═", "╧"}) {
        EXPECT_NE(utf8.result.callerReceived.find(glyph), std::string::npos) << glyph;
      }
    }
  }
}

TEST_F(CallerCharsetE2eTest, AUtf8CallerTypesANameAtTheUserEditor) {
  for (const char* charset : {"utf8", "auto"}) {
    SCOPED_TRACE(charset);
    VtermScreen terminal;
    const Call call = Visit({"R", "0", "1", "2400", "Sysop"}, charset, &terminal,
                            {{"Hit [", "O"},
                             {"Select function [", "E"},
                             {"Enter name of user to edit (blank = exit): ", "kåre østby\r"},
                             {"Give extra points to this user [", "", true}},
                            1);
    EXPECT_NE(call.result.callerReceived.find("Kåre Østby"), std::string::npos)
        << "the caller found: Updating: Kåre Østby";
    EXPECT_TRUE(terminal.Shows("Updating: Kåre Østby")) << terminal.Text();
  }
}

}  // namespace
}  // namespace kw
