// How a call ends on the caller's own telnet socket (fd:N:telnet over TCP):
// the built door in every kind of run, with a client that answers the
// door's telnet offers late, after the last screen has gone out, so that
// its answers are still unread when the door ends. The client reads the
// whole last screen and then an orderly end (FIN), never a reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/dialogue.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/missing_program.h"

namespace kw {
namespace {

using testsupport::Dialogue;
using testsupport::DoorInstall;
using testsupport::MakeBbsUser;
using testsupport::ProgramPeer;
using testsupport::ProgramResult;
using testsupport::ProgramRun;
using testsupport::RunToEnd;
using testsupport::Step;

// DO ECHO... the answers a client gives to WILL ECHO, WILL SGA, DO SGA.
const std::string kLateAnswers = "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x03";

struct EndCase {
  const char* name;
  std::vector<std::string> arguments;
  std::vector<Step> steps;  // the last one sends the late answers too
  std::string lastScreen;   // how the received bytes end
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

const std::string kMoreInfo = " on the command line for more info\r\n\x1B[0;37m\r\n";

class CallEndE2eTest : public ::testing::TestWithParam<EndCase> {
 protected:
  void SetUp() override {
    if (!bbs_.Install()) KW_SKIP_OR_FAIL_MISSING("kestrowa is not built");
    DoorConfig config = DoorInstall::BaseConfig();
    config.nodeComPort[1] = "1";
    bbs_.WriteConfig(config);
    bbs_.WriteUsers({MakeBbsUser("Sysop"), MakeBbsUser("Kari Nordmann")});
    bbs_.CreateEmptyDoorFiles();
  }

  DoorInstall bbs_;
};

TEST_P(CallEndE2eTest, AClientThatAnswersLateGetsTheLastScreenAndAnOrderlyEnd) {
  const EndCase& c = GetParam();
  std::vector<Step> steps = c.steps;
  steps.back().keys += kLateAnswers;
  Dialogue dialogue(steps);
  ProgramRun run = bbs_.Run(c.arguments);
  run.callerLine = true;
  run.callerOverTcp = true;
  run.lineSuffix = ":telnet";
  run.onCallerReceives = dialogue.responder();
  const ProgramResult result = RunToEnd(run);
  EXPECT_TRUE(dialogue.finished()) << dialogue.Waiting(result.callerReceived);
  ASSERT_TRUE(result.exited && result.exitCode == 0) << result.Describe();
  EXPECT_FALSE(result.callerReset) << "the call ended with a reset";
  EXPECT_TRUE(result.callerReceived.ends_with(c.lastScreen)) << result.callerReceived;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CallEndE2eTest,
    ::testing::Values(EndCase{"Logon",
                              {"L", "1", "1", "2400", "Kari Nordmann"},
                              {{"for more info", ""}},
                              kMoreInfo},
                      EndCase{"Upload",
                              {"U", "1", "1", "2400", "Kari Nordmann", "game.zip"},
                              {{"for more info", ""}},
                              kMoreInfo},
                      EndCase{"Download",
                              {"D", "1", "1", "2400", "Kari Nordmann", "game.zip"},
                              {{"for more info", ""}},
                              kMoreInfo},
                      EndCase{"Interactive",
                              {"R", "1", "1", "2400", "Kari Nordmann"},
                              {{"Hit [", "O"}, {"Select function [", "Q"}},
                              "\x1B[0;37m\r\n"}),
    [](const ::testing::TestParamInfo<EndCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kw
