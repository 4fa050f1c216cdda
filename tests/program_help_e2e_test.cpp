// Every program answers --help and --version before anything else: on the
// SysOp's terminal (a pty), with exit code 0, the text on standard output
// and nothing else - no screen drawn or cleared - and no file touched in the
// directory it was started in, even a door directory with a board beside it.
// A program joins the table with one row.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "common/version.h"
#include "testsupport/door/config/door_install_fixture.h"
#include "testsupport/missing_program.h"
#include "testsupport/vterm/pty_session.h"

namespace kw {
namespace {

using testsupport::BuiltProgram;
using testsupport::DoorInstall;
using testsupport::PtyExit;
using testsupport::PtySession;

// The programs people run, by the name they are installed under.
constexpr const char* kPrograms[] = {
    "kestrowa",      "upstat",       "kestrowa-makebbs", "kestrowa-dumprecords",
    "kestrowa-node", "kestrowa-spy", "kestrowa-report",
};

constexpr const char* kAsks[] = {"--help", "-h", "--version"};

struct HelpCase {
  std::string program;
  std::string ask;

  friend void PrintTo(const HelpCase& c, std::ostream* out) { *out << c.program << " " << c.ask; }
};

std::vector<HelpCase> AllCases() {
  std::vector<HelpCase> cases;
  for (const char* program : kPrograms) {
    for (const char* ask : kAsks) cases.push_back({program, ask});
  }
  return cases;
}

// Every file below `root` with its bytes and modification time.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string state = entry.is_directory() ? "dir" : testsupport::ReadFileBytes(entry.path());
    state += "@" + std::to_string(entry.last_write_time().time_since_epoch().count());
    files[entry.path().string()] = state;
  }
  return files;
}

// The text as a terminal receives it: the pty turns each line end into CR LF.
std::string OnTheTerminal(const std::string& text) {
  std::string received;
  for (const char c : text) {
    if (c == '\n') received += '\r';
    received += c;
  }
  return received;
}

class ProgramHelpE2eTest : public testing::TestWithParam<HelpCase> {};

TEST_P(ProgramHelpE2eTest, AnswersWithoutDrawingOrTouchingAFile) {
  const HelpCase& c = GetParam();
  const std::string built = BuiltProgram(c.program);
  if (built.empty()) KW_SKIP_OR_FAIL_MISSING(c.program + " is not built");
  DoorInstall install;
  ASSERT_TRUE(install.Install());
  install.WriteConfig(DoorInstall::BaseConfig());
  install.CreateEmptyDoorFiles();
  install.WriteUsers({testsupport::MakeBbsUser("Sysop")});
  const auto before = Snapshot(install.dir().path());

  PtySession session;
  ASSERT_TRUE(session.Start({built, c.ask}, install.doorDirectory(),
                            {{"KESTROWA_DRIVE_C", install.dir().path().string()}}));
  const PtyExit exit = session.WaitExit();
  ASSERT_TRUE(exit.exited) << exit.Describe();
  EXPECT_EQ(exit.exitCode, 0) << session.output();

  const std::string& output = session.output();
  if (c.ask == "--version") {
    EXPECT_EQ(output, OnTheTerminal(c.program + " " + std::string(kVersion) + "\n"));
  } else {
    EXPECT_TRUE(output.starts_with("Usage: " + c.program)) << output;
    EXPECT_TRUE(output.ends_with(OnTheTerminal("Manual: man " + c.program + "\n"))) << output;
    EXPECT_EQ(output.find("Error #"), std::string::npos) << output;
    // Read on an 80-column terminal.
    for (size_t start = 0, end; (end = output.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      EXPECT_LE(end - start, 80u) << output.substr(start, end - start);
    }
  }
  EXPECT_EQ(output.find('\x1b'), std::string::npos) << "nothing drawn: " << output;
  EXPECT_EQ(output.find('\f'), std::string::npos) << output;
  EXPECT_EQ(Snapshot(install.dir().path()), before) << "no file may change";
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramHelpE2eTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<HelpCase>& p) {
                           std::string name = p.param.program + p.param.ask;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace kw
