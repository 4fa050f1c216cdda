/*
 * Checks that a signal asking for the end is noticed once, at the next wait, and that the terminal
 * and the line are put back however the run ends. The fixture's tests raise signals in the test
 * process and look at the wake descriptor, the alarm and the exception. They must notice or remove
 * each request before the alarm runs out, or the handler ends the test process itself. The
 * parameterised tests run a child on a pseudo-terminal, signal it step by step and compare its
 * exit, output and terminal modes with a table.
 */
#include "platform/hosted/end_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "platform/hosted/hosted_console.h"
#include "platform/hosted/hosted_time_slice.h"
#include "platform/hosted/tty_line.h"
#include "platform/program_end.h"
#include "testsupport/terminal_modes.h"
#include "testsupport/vterm/pty_session.h"

namespace kw::platform::hosted {
namespace {

// Asks without waiting, as the timeout is zero. A descriptor of -1, given while no handlers are
// installed, counts as not readable.
bool Readable(int descriptor) {
  pollfd in{descriptor, POLLIN, 0};
  return descriptor >= 0 && poll(&in, 1, 0) == 1 && (in.revents & POLLIN) != 0;
}

// The end asked for by the signal, or nullopt when none is noticed.
std::optional<ProgramEnd> Noticed() {
  try {
    NoticeEndRequest();
  } catch (const ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

// Installs the handlers for the test's lifetime; the test process's own
// dispositions come back after.
class EndSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallEndSignals(this); }
  // Removal does nothing when the handlers are already gone, so a test may remove them itself
  // first.
  void TearDown() override { RemoveEndSignals(this); }
};

struct AskedCase {
  int signal;
  ProgramEnd end;
};

TEST_F(EndSignalsTest, ASignalIsNoticedOnceAsItsEnd) {
  const AskedCase cases[] = {
      {SIGTERM, {1, SIGTERM}},
      {SIGINT, {1, SIGINT}},
      {SIGHUP, {1, 0}},  // a lost carrier: exit code 1, no signal afterwards
  };
  for (const AskedCase& c : cases) {
    SCOPED_TRACE(c.signal);
    // In the first round this only renews the owner set by SetUp; later rounds need it because
    // each ends by removing the handlers. That removal matters: a noticed request stays recorded,
    // and another signal on top of it would end the process from the handler.
    InstallEndSignals(this);
    EXPECT_FALSE(Noticed());
    EXPECT_FALSE(Readable(EndRequestDescriptor()));
    raise(c.signal);
    EXPECT_TRUE(Readable(EndRequestDescriptor())) << "a wait's poll() must wake";
    const std::optional<ProgramEnd> end = Noticed();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->exitCode, c.end.exitCode);
    EXPECT_EQ(end->signal, c.end.signal);
    // alarm(0) returns the seconds that were left, so 0 means no alarm was pending.
    EXPECT_EQ(alarm(0), 0u) << "the notice cancels the last resort";
    EXPECT_FALSE(Readable(EndRequestDescriptor()));
    EXPECT_FALSE(Noticed()) << "one request, one end";
    RemoveEndSignals(this);
  }
}

TEST_F(EndSignalsTest, ARequestArmsTheLastResortsLimit) {
  raise(SIGTERM);
  // Reading the time left also cancels the alarm, so it cannot fire during the rest of the test.
  const unsigned left = alarm(0);
  EXPECT_GT(left, 0u);
  EXPECT_LE(left, kNoticeLimitSeconds);
  EXPECT_TRUE(Noticed());
}

TEST_F(EndSignalsTest, TheTimeSliceRaisesTheEnd) {
  HostedTimeSlice slice(KeyboardWatch{}, 0);
  EXPECT_NO_THROW(slice.Release({}, 0)) << "no end asked yet";
  raise(SIGTERM);
  try {
    slice.Release({}, 0);
    ADD_FAILURE() << "the slice went on after SIGTERM";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.signal, SIGTERM);
  }
}

TEST_F(EndSignalsTest, RemovingPutsTheDispositionsBackAndForgetsTheRequest) {
  // Left unnoticed on purpose: the wake byte is unread and the alarm is running when the handlers
  // are removed.
  raise(SIGTERM);
  RemoveEndSignals(this);
  EXPECT_EQ(EndRequestDescriptor(), -1);
  EXPECT_FALSE(Noticed());
  EXPECT_EQ(alarm(0), 0u);
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  // Holds as long as the test process had the default action for SIGTERM before SetUp.
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(EndSignalsTest, AnIgnoredSignalStaysIgnored) {
  // SetUp's handlers must go first. Installing over an existing owner only changes the owner and
  // would not look at the dispositions again.
  RemoveEndSignals(this);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before {};
  sigaction(SIGHUP, &ignore, &before);
  InstallEndSignals(this);
  raise(SIGHUP);
  EXPECT_FALSE(Noticed());
  RemoveEndSignals(this);
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGHUP, &before, nullptr);
}

TEST(HostedConsoleEndTest, AnEndSignalBeatsKeysTypedAhead) {
  for (const bool readKey : {false, true}) {
    SCOPED_TRACE(readKey ? "ReadKey" : "KeyWaiting");
    std::array<int, 2> keys{};
    std::array<int, 2> screen{};
    ASSERT_EQ(pipe(keys.data()), 0);
    ASSERT_EQ(pipe(screen.data()), 0);
    ASSERT_EQ(write(keys[1], "abc", 3), 3);
    {
      HostedConsole console(keys[0], screen[1], false);
      // This first read takes all three bytes from the pipe, so "b" and "c" are already queued
      // when the signal comes.
      EXPECT_EQ(console.ReadKey(), 'a');
      raise(SIGINT);
      if (readKey) {
        EXPECT_THROW(console.ReadKey(), ProgramEnd);
      } else {
        EXPECT_THROW(console.KeyWaiting(), ProgramEnd);
      }
    }
    // The console does not own these descriptors and still flushes as it is destroyed, so they are
    // closed only after its scope.
    for (int descriptor : {keys[0], keys[1], screen[0], screen[1]}) close(descriptor);
  }
}

// --- Real processes: a program on a pty, with a pty as its tty line. ---

enum ChildWork : uint8_t {
  cwReadKeys,  // waits in ReadKey, showing each key
  cwBusy,      // never waits; says "ASKED" when an end has been asked
};

struct EndCase {
  const char* name;
  bool keysFromPipe;  // the keyboard is an empty pipe: the keys run out
  bool hupIgnored;    // SIGHUP ignored before the start (nohup)
  ChildWork work;
  std::vector<int> signals;  // sent in order, each once the last has come
  bool exited;
  // The exit code when `exited` is true, else the signal that ended the child.
  int exitCodeOrSignal;
  bool unwound;  // the normal end; else the last resort
};

// The child's program: a console on the pty, the line on `linePath`, and
// main's catch. It reports through the terminal only.
int ChildProgram(const EndCase& c, const termios& sysopModes, const std::string& linePath,
                 int emptyKeys) {
  // SIGQUIT's default action would otherwise leave a core file behind.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // Must come before the console, which saves the modes it finds as those to restore, and before
  // the dup2, after which descriptor 0 may no longer be the terminal.
  tcsetattr(0, TCSANOW, &sysopModes);
  if (c.keysFromPipe) dup2(emptyKeys, 0);
  // The handlers look at the dispositions when the console installs them, so ignoring SIGHUP later
  // would have no effect.
  if (c.hupIgnored) signal(SIGHUP, SIG_IGN);
  try {
    HostedConsole console(0, 1, true);
    TtyLine::Opened line = TtyLine::Open(linePath);
    if (!line.line) return 3;
    console.Write("READY\r\n");
    console.Flush();
    if (c.work == cwBusy) {
      // Looks at the descriptor without calling anything that notices the request, so only the
      // last resort can end this loop.
      for (bool told = false;;) {
        if (!told && Readable(EndRequestDescriptor())) {
          console.Write("ASKED\r\n");
          console.Flush();
          told = true;
        }
      }
    }
    for (;;) console.Write("key " + std::to_string(console.ReadKey()) + "\r\n");
  } catch (const ProgramEnd& end) {
    // Console and line are destroyed by now, so the text goes straight to the restored terminal.
    const std::string unwound = "UNWOUND\r\n";
    if (write(1, unwound.data(), unwound.size()) < 0) return 4;
    return ExitAfter(end);
  }
}

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class EndOfRunTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOfRunTest, TheTerminalAndTheLineAreAsTheyWere) {
  const EndCase& c = GetParam();
  const termios sysopModes = testsupport::UnusualTerminalModes();
  testsupport::LinePty line;
  ASSERT_TRUE(line.opened());
  std::array<int, 2> keys{};
  ASSERT_EQ(pipe(keys.data()), 0);

  testsupport::PtySession session;
  ASSERT_TRUE(session.Start([&] {
    // A pipe reports end of file only once every copy of its write end is closed. The child drops
    // its copy here and the parent drops its own below; otherwise KeysRunOut would wait for ever.
    close(keys[1]);
    return ChildProgram(c, sysopModes, line.path(), keys[0]);
  }));
  close(keys[0]);
  close(keys[1]);
  // READY is written after the console is built, so no signal can arrive before the handlers are
  // in place.
  ASSERT_TRUE(session.WaitFor("READY")) << session.output();
  for (size_t i = 0; i < c.signals.size(); ++i) {
    ASSERT_TRUE(session.Signal(c.signals[i]));
    if (c.work == cwBusy && i == 0) {
      // The first signal has to be recorded before the second is sent. A SIGALRM that finds
      // nothing asked is ignored, and two signals pending together need not be delivered in the
      // order sent.
      ASSERT_TRUE(session.WaitFor("ASKED")) << session.output();
    }
    if (c.hupIgnored && c.signals[i] == SIGHUP) {
      // Still running: it takes a key.
      ASSERT_TRUE(session.Send("x"));
      // ReadKey's value is shown as a number, and "x" is 120.
      ASSERT_TRUE(session.WaitFor("key 120")) << session.output();
    }
  }
  const testsupport::PtyExit exit = session.WaitExit();
  ASSERT_FALSE(exit.timedOut) << session.output();
  EXPECT_EQ(exit.exited, c.exited) << exit.Describe();
  EXPECT_EQ(c.exited ? exit.exitCode : exit.signal, c.exitCodeOrSignal) << exit.Describe();
  EXPECT_EQ(session.screen().Shows("UNWOUND"), c.unwound) << session.output();
  // The last resort cannot know where the drawing stood and starts a fresh
  // line; the normal end moves below the drawing.
  const bool reset = session.output().find("\x1b[0m\x1b[?25h\r") != std::string::npos;
  EXPECT_EQ(reset, !c.unwound) << session.output();

  termios sysopAfter{};
  ASSERT_TRUE(session.ReadModes(sysopAfter));
  EXPECT_EQ(testsupport::ModesDifference(sysopModes, sysopAfter), "");
  EXPECT_EQ(line.DifferenceFromRestored(), "");
}

// BusyPastTheLimit sends SIGALRM itself instead of waiting for the limit. In BusyAskedTwice the
// second signal only sets off the last resort, which ends the process by the first one recorded,
// hence SIGTERM and not SIGINT.
INSTANTIATE_TEST_SUITE_P(
    Ends, EndOfRunTest,
    ::testing::Values(
        EndCase{"KeysRunOut", true, false, cwReadKeys, {}, true, 1, true},
        EndCase{"Sigterm", false, false, cwReadKeys, {SIGTERM}, false, SIGTERM, true},
        EndCase{"Sigint", false, false, cwReadKeys, {SIGINT}, false, SIGINT, true},
        EndCase{"Sighup", false, false, cwReadKeys, {SIGHUP}, true, 1, true},
        EndCase{"SighupIgnored", false, true, cwReadKeys, {SIGHUP, SIGTERM}, false, SIGTERM, true},
        EndCase{"SigquitKeepsItsCore", false, false, cwReadKeys, {SIGQUIT}, false, SIGQUIT, false},
        EndCase{
            "BusyPastTheLimit", false, false, cwBusy, {SIGTERM, SIGALRM}, false, SIGTERM, false},
        EndCase{"BusyAskedTwice", false, false, cwBusy, {SIGTERM, SIGINT}, false, SIGTERM, false},
        EndCase{"BusyHangUp", false, false, cwBusy, {SIGHUP, SIGHUP}, true, 1, false}),
    [](const ::testing::TestParamInfo<EndCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kw::platform::hosted
