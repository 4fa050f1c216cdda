#include "tools/spy_viewer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace kw::tools {
namespace {

using platform::ScreenCell;
using platform::ScreenModel;
using platform::hosted::EncodeBusy;
using platform::hosted::EncodeChanges;
using platform::hosted::EncodeDetach;
using platform::hosted::EncodeEnd;
using platform::hosted::EncodeKeys;
using platform::hosted::EncodeScreen;
using platform::hosted::EncodeWelcome;
using platform::hosted::HostedConsole;
using platform::hosted::SnapshotOf;
using platform::hosted::SpyFrame;
using platform::hosted::SpyFrameReader;
using platform::hosted::SpyScreen;

std::vector<SpyFrame> FramesOf(const std::string& stream) {
  SpyFrameReader reader;
  reader.Feed(stream);
  std::vector<SpyFrame> frames;
  while (std::optional<SpyFrame> frame = reader.Next()) frames.push_back(*frame);
  EXPECT_EQ(reader.pending(), 0u);
  return frames;
}

// Node 2's screen at the first prompt, and after the options came.
struct Screens {
  Screens() {
    model.Write("\xDD Kestrowan \xB3 Node #2 \xDE\r\n");
    first = SnapshotOf(model);
    model.Write("Hit [O] for the options\a");
    second = SnapshotOf(model);
  }
  ScreenModel model;
  SpyScreen first;
  SpyScreen second;
};

TEST(SpyViewerTest, FollowsTheRunFromTheWelcomeToTheEnd) {
  const Screens screens;
  SpyViewer viewer(2);
  const std::string newer("?\x01\x00z", 4);
  const std::vector<SpyFrame> frames =
      FramesOf(EncodeWelcome(2) + EncodeScreen(screens.first) +
               EncodeChanges(screens.first, screens.second, 1) + newer + EncodeEnd());
  const std::vector<ViewEvent> events = {veNothing, veScreen, veScreen, veNothing, veEnded};
  ASSERT_EQ(frames.size(), events.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(viewer.Take(frames[i]), events[i]) << "frame " << i;
    if (i == 1) {
      EXPECT_EQ(viewer.screen(), screens.first);
    }
    if (i == 2) {
      EXPECT_EQ(viewer.screen(), screens.second);
      EXPECT_EQ(viewer.bells(), 1);
    }
  }
}

TEST(SpyViewerTest, AnythingButThisNodesRunIsForeign) {
  const Screens screens;
  const SpyFrame screen = FramesOf(EncodeScreen(screens.first)).front();
  struct Case {
    const char* what;
    std::string stream;
  };
  SpyFrame malformed = screen;
  malformed.payload.pop_back();
  const std::vector<Case> cases = {
      {"another node", EncodeWelcome(3)},
      {"a screen before the welcome", EncodeScreen(screens.first)},
      {"a second welcome", EncodeWelcome(2) + EncodeWelcome(2)},
      {"a malformed screen", EncodeWelcome(2) + std::string("S\xA3\x0F", 3) + malformed.payload},
  };
  for (const Case& c : cases) {
    SpyViewer viewer(2);
    ViewEvent last = veNothing;
    for (const SpyFrame& frame : FramesOf(c.stream)) last = viewer.Take(frame);
    EXPECT_EQ(last, veForeign) << c.what;
  }
  SpyViewer turnedAway(2);
  EXPECT_EQ(turnedAway.Take(FramesOf(EncodeBusy(4)).front()), veBusy);
  EXPECT_EQ(turnedAway.busyViewers(), 4);
}

TEST(SpyViewerTest, KeysGoOutWholeAndCtrlRightBracketDetaches) {
  SpyKeys keys;
  for (uint8_t key : {uint8_t{'a'}, uint8_t{0}}) EXPECT_TRUE(keys.Take(key));
  // An extended key waits for its scan code.
  EXPECT_EQ(keys.TakeFrame(), EncodeKeys("a"));
  EXPECT_TRUE(keys.Take(kDetachKey)) << "a scan code 1D is no detach";
  EXPECT_TRUE(keys.Take(3));  // Ctrl-C is a key for the run
  EXPECT_EQ(keys.TakeFrame(), EncodeKeys(std::string("\x00\x1D\x03", 3)));
  EXPECT_EQ(keys.TakeFrame(), "");
  EXPECT_FALSE(keys.Take(kDetachKey));
  EXPECT_EQ(keys.TakeFrame(), "");
}

TEST(SpyViewerTest, ScreenTextShowsEveryByteAsAGlyph) {
  SpyScreen screen;
  screen.Cell(1, 1) = ScreenCell{0x1B, 7, 0};
  screen.Cell(2, 1) = ScreenCell{'\r', 7, 0};
  screen.Cell(3, 1) = ScreenCell{0x9B, 7, 0};  // CSI to a terminal without UTF-8
  screen.Cell(4, 1) = ScreenCell{0xE1, 7, 0};
  screen.Cell(1, 3) = ScreenCell{'x', 7, 0};
  EXPECT_EQ(ScreenText(screen, true), "\u2190\u266A\u00F8\u00DF\n\nx\n");
  EXPECT_EQ(ScreenText(screen, false), "???\xE1\n\nx\n");
  EXPECT_EQ(ScreenText(SpyScreen{}, true), "");
}

// The run's end of the socket and the SysOp's keyboard and terminal as pipes.
class SpyWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, socket_.data()), 0);
    ASSERT_EQ(pipe(keyboard_.data()), 0);
    ASSERT_EQ(pipe(terminal_.data()), 0);
  }
  void TearDown() override {
    for (int descriptor :
         {socket_[0], socket_[1], keyboard_[0], keyboard_[1], terminal_[0], terminal_[1]}) {
      close(descriptor);
    }
  }
  void RunSends(const std::string& bytes) {
    ASSERT_EQ(write(socket_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void SysOpTypes(const std::string& bytes) {
    ASSERT_EQ(write(keyboard_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the viewer sent the run, once it has closed its end.
  std::string RunReceived() {
    close(socket_[0]);
    socket_[0] = -1;
    std::string got;
    std::array<char, 4096> buffer;
    ssize_t n = 0;
    while ((n = read(socket_[1], buffer.data(), buffer.size())) > 0) {
      got.append(buffer.data(), static_cast<size_t>(n));
    }
    return got;
  }
  std::array<int, 2> socket_{-1, -1};
  std::array<int, 2> keyboard_{-1, -1};
  std::array<int, 2> terminal_{-1, -1};
};

TEST_F(SpyWatchTest, TheRunsScreenIsShownAndTheKeysGoToIt) {
  const Screens screens;
  RunSends(EncodeWelcome(2) + EncodeScreen(screens.first) +
           EncodeChanges(screens.first, screens.second, 1) + EncodeEnd());
  SysOpTypes("o\x1b[D");
  SpyViewer viewer(2);
  {
    HostedConsole console(keyboard_[0], terminal_[1], false, std::chrono::milliseconds(0));
    EXPECT_EQ(Watch(socket_[0], console, viewer), weRunEnded);
    EXPECT_EQ(SnapshotOf(console.screen()), screens.second);
    EXPECT_EQ(console.screen().bellCount(), 1);
  }
  EXPECT_EQ(RunReceived(), EncodeKeys(std::string("o\x00\x4B", 3)));
}

TEST_F(SpyWatchTest, CtrlRightBracketDetachesAfterTheKeysBefore) {
  RunSends(EncodeWelcome(2));
  SysOpTypes("x\x1dy");
  SpyViewer viewer(2);
  {
    HostedConsole console(keyboard_[0], terminal_[1], false, std::chrono::milliseconds(0));
    EXPECT_EQ(Watch(socket_[0], console, viewer), weDetached);
  }
  EXPECT_EQ(RunReceived(), EncodeKeys("x") + EncodeDetach());
}

TEST_F(SpyWatchTest, ARunThatGoesWithoutAWordHasEnded) {
  RunSends(EncodeWelcome(2));
  close(socket_[1]);
  socket_[1] = -1;
  SpyViewer viewer(2);
  HostedConsole console(keyboard_[0], terminal_[1], false, std::chrono::milliseconds(0));
  EXPECT_EQ(Watch(socket_[0], console, viewer), weRunEnded);
}

TEST_F(SpyWatchTest, ASnapshotTakesTheFirstScreenAndDetaches) {
  const Screens screens;
  RunSends(EncodeWelcome(2) + EncodeScreen(screens.second));
  SpyViewer viewer(2);
  EXPECT_EQ(Snapshot(socket_[0], viewer), weDetached);
  EXPECT_EQ(viewer.screen(), screens.second);
  EXPECT_EQ(RunReceived(), EncodeDetach());

  SpyViewer busy(2);
  std::array<int, 2> pair{-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair.data()), 0);
  const std::string told = EncodeBusy(4);
  ASSERT_EQ(write(pair[1], told.data(), told.size()), static_cast<ssize_t>(told.size()));
  close(pair[1]);
  EXPECT_EQ(Snapshot(pair[0], busy), weBusy);
  close(pair[0]);
}

// Watched: a run of the viewer's own user or of root. Anyone else's is
// refused, and the words say whose it is and why.
TEST(RefusedListenerTest, OnlyTheViewersOwnUserOrRoot) {
  struct Case {
    uid_t listener;
    uid_t viewer;
    std::vector<std::string> says;  // empty: watched
  };
  const std::string path = "/srv/bbs/door/KW.SPY.2";
  const std::string at = "refused: what answers for node 2 at " + path + " runs as ";
  const std::vector<Case> cases = {
      {1000, 1000, {}},
      {0, 1000, {}},
      {0, 0, {}},
      {65534, 1000, {"uid 65534", ", neither you (", "uid 1000", ") nor root", "your keys"}},
      {1000, 0, {at, "uid 1000", ", not as root;", "its own user only"}},
      {4242424, 1000, {at + "uid 4242424, neither you"}},
  };
  for (const Case& c : cases) {
    const std::string why = RefusedListener(c.listener, c.viewer, 2, path);
    if (c.says.empty()) {
      EXPECT_EQ(why, "") << c.listener << " for " << c.viewer;
      continue;
    }
    EXPECT_EQ(why.rfind(at, 0), 0u) << why;
    for (const std::string& words : c.says) EXPECT_NE(why.find(words), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace kw::tools
