/*
 * Drives a SpyServer from one thread, with a plain ScreenModel for the console and a string for
 * its keyboard. A test writes to the screen and calls ScreenDrawn, or sends key frames and runs
 * one slice; the viewer's end decodes what came into its own SpyScreen, which must equal
 * SnapshotOf the model. The letters of the frames received show how the screen travelled: whole,
 * as changes, or not at all. Later tests add HostedTimeSlice, a real listening socket and a
 * process of another user.
 */
#include "platform/hosted/spy_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/key_codes.h"
#include "platform/hosted/hosted_time_slice.h"
#include "testsupport/temp_dir.h"

namespace kw::platform::hosted {
namespace {

using testsupport::TempDir;

// The test's end of a viewer's connection: what it received, decoded.
class TestViewer {
 public:
  explicit TestViewer(int descriptor) : descriptor_(descriptor) {}
  ~TestViewer() { Close(); }
  TestViewer(const TestViewer&) = delete;
  TestViewer& operator=(const TestViewer&) = delete;

  // Reads what has arrived; false once the run has closed the connection.
  bool Read() {
    char buffer[8192];
    // Drains the socket, so frames sent before a close are decoded before false is returned; a
    // test can check both the end and the last frames.
    for (;;) {
      const ssize_t got = recv(descriptor_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got == 0) return false;
      if (got < 0) return true;
      received += static_cast<size_t>(got);
      reader_.Feed(std::string_view(buffer, static_cast<size_t>(got)));
      while (std::optional<SpyFrame> frame = reader_.Next()) Take(*frame);
    }
  }
  void Send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a send to a closed connection into a failed assertion instead of a
    // SIGPIPE that would end the test program.
    ASSERT_EQ(send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  void Close() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
  }
  // The frame types received, as letters.
  std::string types;
  SpyScreen screen;
  std::optional<int32_t> node;
  int bells = 0;
  int malformed = 0;
  // Raw bytes, counted before decoding, so 0 means that not even part of a frame came.
  size_t received = 0;

 private:
  void Take(const SpyFrame& frame) {
    types.push_back(static_cast<char>(frame.type));
    if (frame.type == sfWelcome) {
      node = DecodeWelcome(frame);
    } else if (frame.type == sfScreen) {
      if (!ApplyScreen(frame, screen)) ++malformed;
    } else if (frame.type == sfChanges) {
      const std::optional<int> rung = ApplyChanges(frame, screen);
      if (rung) bells += *rung;
      if (!rung) ++malformed;
    }
  }

  int descriptor_;
  SpyFrameReader reader_;
};

class SpyServerTest : public ::testing::Test {
 protected:
  SpyServerTest() { Start(geteuid()); }

  void Start(uid_t viewerUser, SpyListener listener = {}) {
    // The old server goes first; make_unique would otherwise build the new one while the old still
    // held its viewers.
    server_.reset();
    server_ = std::make_unique<SpyServer>(
        7, std::move(listener), screen_,
        SpyKeyboard{[this] { return room_; }, [this](std::string_view keys) { typed_ += keys; }},
        viewerUser);
  }

  // A viewer attached over a socket pair.
  std::unique_ptr<TestViewer> Attach() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // The server owns the first end from here, the TestViewer the second, so neither is closed
    // here.
    server_->Attach(ends[0]);
    return std::make_unique<TestViewer>(ends[1]);
  }

  // One time slice that waits for nothing.
  void Slice() {
    std::vector<pollfd> watched;
    server_->AddDescriptors(watched);
    if (poll(watched.data(), watched.size(), 0) > 0) server_->Handle(watched);
  }

  // Declared before server_ and so destroyed after it: the server's destructor still sends this
  // screen.
  ScreenModel screen_;
  bool room_ = true;
  std::string typed_;
  std::unique_ptr<SpyServer> server_;
};

TEST_F(SpyServerTest, AViewerAttachedMidRunGetsTheWholeScreenThenTheChanges) {
  screen_.Write("Welcome to Kestrowan\r\n");
  server_->ScreenDrawn();
  // Written but not drawn: the whole screen sent on attaching must hold it all the same, and the
  // ScreenDrawn that follows then finds nothing new.
  screen_.Write("Hit [O] for the options");
  std::unique_ptr<TestViewer> viewer = Attach();
  ASSERT_TRUE(viewer->Read());
  EXPECT_EQ(viewer->types, "WS");
  EXPECT_EQ(viewer->node, 7);
  EXPECT_EQ(viewer->screen, SnapshotOf(screen_));

  // Drawn without a change: nothing goes out.
  server_->ScreenDrawn();
  ASSERT_TRUE(viewer->Read());
  EXPECT_EQ(viewer->types, "WS");

  screen_.MoveCursor(1, 10);
  screen_.SetTextColour(pcLightRed);
  screen_.Write("Frozen\a");
  server_->ScreenDrawn();
  ASSERT_TRUE(viewer->Read());
  EXPECT_EQ(viewer->types, "WSC");
  EXPECT_EQ(viewer->screen, SnapshotOf(screen_));
  EXPECT_EQ(viewer->bells, 1);
  EXPECT_EQ(viewer->malformed, 0);
}

TEST_F(SpyServerTest, KeysFromAViewerAreTypedOnTheKeyboardWhileItHasRoom) {
  std::unique_ptr<TestViewer> viewer = Attach();
  // The explicit length keeps the leading zero byte, at which a plain C string would end. The two
  // frames give 1 + 3 = 4 typed bytes.
  viewer->Send(EncodeKeys("o") + EncodeKeys(std::string("\x00\x4B"
                                                        "x",
                                                        3)));
  Slice();
  EXPECT_EQ(typed_, std::string("o\x00\x4B"
                                "x",
                                4));

  // Unread keys stay in the socket, so none are lost: the next slice with room types them.
  room_ = false;
  viewer->Send(EncodeKeys("\r") + std::string("?\x01\x00z", 4));  // a frame of a newer viewer
  Slice();
  EXPECT_EQ(typed_.size(), 4u) << "no room: not read";
  room_ = true;
  Slice();
  // The four bytes from before and the carriage return; the frame of unknown type added nothing
  // and did not cost the viewer its place.
  EXPECT_EQ(typed_, std::string("o\x00\x4B"
                                "x\r",
                                5));
  EXPECT_EQ(server_->viewerCount(), 1u);
}

TEST_F(SpyServerTest, DetachingOrHangingUpEndsThatViewerOnly) {
  std::unique_ptr<TestViewer> leaving = Attach();
  std::unique_ptr<TestViewer> hangingUp = Attach();
  std::unique_ptr<TestViewer> staying = Attach();
  ASSERT_EQ(server_->viewerCount(), 3u);
  // Both frames are sent together, which shows that keys behind a detach are discarded even when
  // they have already arrived.
  leaving->Send(EncodeDetach() + EncodeKeys("never typed"));
  hangingUp->Close();
  Slice();
  EXPECT_EQ(server_->viewerCount(), 1u);
  EXPECT_EQ(typed_, "");
  EXPECT_FALSE(leaving->Read()) << "the run closes a viewer that detached";

  screen_.Write("still here");
  server_->ScreenDrawn();
  ASSERT_TRUE(staying->Read());
  EXPECT_EQ(staying->types, "WSC");
  EXPECT_EQ(staying->screen, SnapshotOf(screen_));
}

TEST_F(SpyServerTest, TwoViewersFollowTheSameScreen) {
  std::unique_ptr<TestViewer> first = Attach();
  screen_.Write("one");
  server_->ScreenDrawn();
  screen_.Write(" two");  // not drawn yet when the second comes
  std::unique_ptr<TestViewer> second = Attach();
  screen_.Write(" three");
  server_->ScreenDrawn();
  for (TestViewer* viewer : {first.get(), second.get()}) {
    ASSERT_TRUE(viewer->Read());
    EXPECT_EQ(viewer->screen, SnapshotOf(screen_));
  }
  // The first viewer's three C frames are "one", " two" and " three": attaching the second brought
  // the shared picture up to date, which sent " two" to the first. The second had both earlier
  // words in its S frame.
  EXPECT_EQ(first->types, "WSCCC");
  EXPECT_EQ(second->types, "WSC");
  first->Send(EncodeKeys("a"));
  second->Send(EncodeKeys("b"));
  Slice();
  EXPECT_EQ(typed_, "ab");
}

TEST_F(SpyServerTest, OneViewerTooManyIsToldTheRunIsBusy) {
  std::vector<std::unique_ptr<TestViewer>> viewers;
  for (size_t i = 0; i < SpyServer::kMaxViewers; ++i) viewers.push_back(Attach());
  std::unique_ptr<TestViewer> late = Attach();
  EXPECT_FALSE(late->Read());
  EXPECT_EQ(late->types, "B");
  EXPECT_EQ(server_->viewerCount(), SpyServer::kMaxViewers);
  // A place that comes free is taken again.
  viewers.front()->Send(EncodeDetach());
  // The place is free only once a slice has read the detach.
  Slice();
  std::unique_ptr<TestViewer> next = Attach();
  ASSERT_TRUE(next->Read());
  EXPECT_EQ(next->types, "WS");
}

TEST_F(SpyServerTest, AViewerOfAnotherUserIsClosedUnheard) {
  // Shifts the user the server expects instead of the viewer's own, so the check can be tested
  // without root.
  Start(geteuid() + 1);
  std::unique_ptr<TestViewer> stranger = Attach();
  EXPECT_EQ(server_->viewerCount(), 0u);
  EXPECT_FALSE(stranger->Read());
  EXPECT_EQ(stranger->received, 0u);
}

TEST_F(SpyServerTest, AViewerSpeakingAnotherProtocolIsClosed) {
  std::unique_ptr<TestViewer> viewer = Attach();
  viewer->Send("GET / HTTP/1.0\r\n\r\n");
  Slice();
  EXPECT_EQ(server_->viewerCount(), 0u);
  EXPECT_EQ(typed_, "");
}

TEST_F(SpyServerTest, AViewerThatStopsReadingNeverHoldsTheRunAndGetsTheWholeScreenLater) {
  std::unique_ptr<TestViewer> stuck = Attach();
  std::unique_ptr<TestViewer> reading = Attach();
  // Every round changes every row, so each update is a large frame.
  constexpr int kRounds = 400;
  size_t produced = 0;
  for (int round = 0; round < kRounds; ++round) {
    screen_.MoveCursor(1, 1);
    // Neighbouring rounds differ in letter (round 25 writes Z, round 26 A again), so no update
    // repeats the one before.
    screen_.Write(std::string(2000 - 1, static_cast<char>('A' + round % 26)));
    server_->ScreenDrawn();
    produced += kSpyHeaderSize + kSpyChangesHead + kScreenRows * kSpyChangedRowSize;
    // Reading after every round keeps this viewer's backlog short, so it must get all 400 updates
    // and no second whole screen.
    ASSERT_TRUE(reading->Read());
  }
  EXPECT_EQ(reading->types, "WS" + std::string(kRounds, 'C'));
  EXPECT_EQ(reading->screen, SnapshotOf(screen_));

  // Nothing held the loop above; now the stuck viewer reads again.
  for (int slice = 0; slice < 1000 && stuck->Read(); ++slice) {
    // Reading makes room in the socket and the slice lets the server fill it. The limit of 1000
    // turns a viewer that never catches up into a failure, not a hang.
    Slice();
    if (stuck->screen == SnapshotOf(screen_)) break;
  }
  EXPECT_EQ(stuck->screen, SnapshotOf(screen_));
  EXPECT_EQ(stuck->malformed, 0);
  EXPECT_LT(stuck->received, produced) << "updates were dropped";
  // The search starts at index 2, past the first WS, so only a later whole screen counts.
  EXPECT_NE(stuck->types.find('S', 2), std::string::npos) << "then the whole screen came";
  EXPECT_EQ(server_->viewerCount(), 2u);
}

TEST_F(SpyServerTest, TheEndOfTheRunBringsTheLastScreenAndTheEnd) {
  std::unique_ptr<TestViewer> viewer = Attach();
  screen_.Write("Error #2!");  // never drawn by the console
  // The destructor itself picks up the undrawn text as a C frame, then sends E and closes.
  server_.reset();
  EXPECT_FALSE(viewer->Read());
  EXPECT_EQ(viewer->types, "WSCE");
  EXPECT_EQ(viewer->screen, SnapshotOf(screen_));
}

// The hook in the time slice: a release watches the viewers beside the
// keyboard and the lines, and their input ends it.
TEST_F(SpyServerTest, TheTimeSliceServesTheViewers) {
  HostedTimeSlice slice(KeyboardWatch{}, HostedTimeSlice::kLongestSliceMs);
  slice.Watch(server_.get());
  std::unique_ptr<TestViewer> viewer = Attach();
  viewer->Send(EncodeKeys("r"));
  // Input waiting: the release does not sleep its second.
  slice.Release({}, HostedTimeSlice::kLongestSliceMs);
  EXPECT_EQ(typed_, "r");
  viewer->Send(EncodeDetach());
  slice.Release({}, HostedTimeSlice::kLongestSliceMs);
  EXPECT_EQ(server_->viewerCount(), 0u);
  slice.Watch(nullptr);
}

// The whole way through a listening socket: a connection waits until the
// slice takes it, and the socket goes with the server.
TEST_F(SpyServerTest, ViewersComeThroughTheListener) {
  TempDir dir;
  SpyOffer offer = OfferSpySocket(dir.path().string(), 7);
  ASSERT_EQ(offer.refusal, "");
  // Copied before the listener is moved into the server, which takes its path along.
  const std::string path = offer.listener.path();
  Start(geteuid(), std::move(offer.listener));
  // Succeeds before anything has accepted: the kernel queues the connection on the listening
  // socket, and the slice below takes it.
  const SpyConnection connection = ConnectSpySocket(path);
  ASSERT_EQ(connection.reach, srConnected);
  TestViewer viewer(connection.descriptor);
  Slice();
  ASSERT_EQ(server_->viewerCount(), 1u);
  ASSERT_TRUE(viewer.Read());
  EXPECT_EQ(viewer.types, "WS");
  server_.reset();
  struct stat found {};
  EXPECT_NE(lstat(path.c_str(), &found), 0) << "the socket is removed";
  EXPECT_FALSE(viewer.Read());
}

// Even a socket open to everyone lets no other user in: as root, a child
// that has become nobody connects, and is closed unheard.
TEST_F(SpyServerTest, AnotherUserIsRefusedWhateverTheSocketsMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  SpyOffer offer = OfferSpySocket(dir.path().string(), 7);
  ASSERT_EQ(offer.refusal, "");
  const std::string path = offer.listener.path();
  // With the file mode out of the way, only the server's check of the peer's user is left to
  // refuse the child.
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  Start(geteuid(), std::move(offer.listener));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The group goes first, as a process that is no longer root could not change it. The child
    // leaves by _exit, so it does not run the fixture's destructors and remove the parent's
    // socket.
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    const SpyConnection connection = ConnectSpySocket(path);
    if (connection.reach != srConnected) _exit(3);
    char byte = 0;
    // Blocking: the run closes it without a word.
    _exit(read(connection.descriptor, &byte, 1) == 0 ? 0 : 1);
  }
  int status = 0;
  pid_t reaped = 0;
  // The child blocks until the server takes and closes its connection, so the parent has to keep
  // slicing while it waits. 2000 slices of at most 10 ms limit that to about 20 seconds.
  for (int slice = 0; slice < 2000 && (reaped = waitpid(child, &status, WNOHANG)) == 0; ++slice) {
    std::vector<pollfd> watched;
    server_->AddDescriptors(watched);
    if (poll(watched.data(), watched.size(), 10) > 0) server_->Handle(watched);
  }
  if (reaped != child) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the child did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it was answered; 2: no nobody; 3: no connection";
  EXPECT_EQ(server_->viewerCount(), 0u);
}

}  // namespace
}  // namespace kw::platform::hosted
