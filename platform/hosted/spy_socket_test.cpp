#include "platform/hosted/spy_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/hosted/terminal_restore.h"
#include "testsupport/foreign_listener.h"
#include "testsupport/socket_files.h"
#include "testsupport/temp_dir.h"

namespace kw::platform::hosted {
namespace {

using testsupport::ForeignListener;
using testsupport::LeaveStaleSocket;
using testsupport::PathExists;
using testsupport::TempDir;

constexpr uid_t kNobody = 65534;

// Closes its connection again, but since nobody accepts, the probe still takes up a place in the
// listener's queue.
SpyReach ReachOf(const std::string& path) {
  const SpyConnection connection = ConnectSpySocket(path);
  if (connection.descriptor >= 0) close(connection.descriptor);
  return connection.reach;
}

TEST(SpyDirectoryTest, TheVariableElseTheDoorsDirectory) {
  struct Case {
    std::optional<std::string> configured;
    const char* directory;
  };
  // Unset and empty mean the same; an absolute directory stands alone, and a relative one is
  // joined to the door's with its ".." kept as written.
  const std::vector<Case> cases = {
      {std::nullopt, "/srv/bbs/door"},      {"", "/srv/bbs/door"},
      {"/run/kestrowan", "/run/kestrowan"}, {"spy", "/srv/bbs/door/spy"},
      {"../spy", "/srv/bbs/door/../spy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SpyDirectory(c.configured, "/srv/bbs/door"), c.directory)
        << c.configured.value_or("(unset)");
  }
}

class SpySocketTest : public ::testing::Test {
 protected:
  std::string Path(int32_t node) const { return SpySocketPath(dir_.path().string(), node); }

  TempDir dir_;
};

TEST_F(SpySocketTest, TheSocketIsTheUsersAloneFromTheStartAndGoesWithTheListener) {
  // A umask that would let everyone in: the socket is 0600 all the same.
  const mode_t previous = umask(0);
  SpyOffer offer = OfferSpySocket(dir_.path().string(), 3);
  umask(previous);
  ASSERT_EQ(offer.refusal, "");
  ASSERT_GE(offer.listener.descriptor(), 0);
  EXPECT_EQ(offer.listener.path(), Path(3));
  struct stat found {};
  ASSERT_EQ(lstat(Path(3).c_str(), &found), 0);
  EXPECT_TRUE(S_ISSOCK(found.st_mode));
  EXPECT_EQ(found.st_mode & 07777, 0600u);
  EXPECT_EQ(found.st_uid, geteuid());
  const SpyConnection viewer = ConnectSpySocket(Path(3));
  EXPECT_EQ(viewer.reach, srConnected);
  EXPECT_EQ(viewer.listenerUser, geteuid());
  close(viewer.descriptor);

  offer.listener.Close();
  EXPECT_FALSE(PathExists(Path(3)));
  EXPECT_EQ(ReachOf(Path(3)), srNoSocket);
}

TEST_F(SpySocketTest, ARelativeDirectoryGivesAnAbsolutePath) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  SpyOffer offer = OfferSpySocket(".", 4);
  // Back in the old directory before Close: a path kept relative would now point elsewhere, and
  // the socket would stay.
  std::filesystem::current_path(before);
  ASSERT_EQ(offer.refusal, "");
  EXPECT_EQ(offer.listener.path(), (dir_.path() / "KW.SPY.4").string());
  offer.listener.Close();
  EXPECT_FALSE(PathExists(Path(4)));
}

TEST_F(SpySocketTest, NoSocketInADirectoryOthersMayWriteTo) {
  struct Case {
    const char* what;
    mode_t mode;  // of the directory; 0: a file instead
    const char* says;
  };
  // Modes 0770 and 0707 each set one of the two write bits alone, so each is shown to be enough
  // for a refusal.
  const std::vector<Case> cases = {
      {"group-writable", 0770, "writable by its group or by others"},
      {"world-writable", 0707, "writable by its group or by others"},
      {"sticky and world-writable (as tmp)", 01777, "writable by its group or by others"},
      {"a file", 0, "not a directory"},
  };
  for (const Case& c : cases) {
    const std::string place = dir_ / c.what;
    if (c.mode == 0) {
      dir_.WriteFile(c.what, "x");
    } else {
      std::filesystem::create_directory(place);
      // Set by chmod because the mode create_directory gives depends on the umask.
      ASSERT_EQ(chmod(place.c_str(), c.mode), 0);
    }
    const SpyOffer offer = OfferSpySocket(place, 1);
    EXPECT_EQ(offer.listener.descriptor(), -1) << c.what;
    EXPECT_NE(offer.refusal.find(place), std::string::npos) << offer.refusal;
    EXPECT_NE(offer.refusal.find(c.says), std::string::npos) << offer.refusal;
    if (c.mode != 0) {
      EXPECT_FALSE(PathExists(SpySocketPath(place, 1))) << c.what;
    }
  }
  const SpyOffer missing = OfferSpySocket(dir_ / "missing", 1);
  EXPECT_EQ(missing.listener.descriptor(), -1);
  EXPECT_NE(missing.refusal.find("No such file or directory"), std::string::npos);
}

// A link to a safe directory is as safe as the place the link is in: one
// who may write there may point it elsewhere.
TEST_F(SpySocketTest, NoSocketThroughALinkOthersMayReplace) {
  const std::filesystem::path safe = dir_ / "safe";
  const std::filesystem::path open = dir_ / "open";
  std::filesystem::create_directory(safe);
  std::filesystem::create_directory(open);
  ASSERT_EQ(chmod(safe.c_str(), 0700), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  std::filesystem::create_directory_symlink(safe, open / "spy");
  const SpyOffer offer = OfferSpySocket((open / "spy").string(), 1);
  EXPECT_EQ(offer.listener.descriptor(), -1);
  EXPECT_NE(offer.refusal.find(open.string() + ": writable by its group or by others"),
            std::string::npos)
      << offer.refusal;
  EXPECT_FALSE(PathExists(SpySocketPath(safe.string(), 1)));

  // The same link in a place only its owner may write to leads to the socket.
  ASSERT_EQ(chmod(open.c_str(), 0755), 0);
  SpyOffer through = OfferSpySocket((open / "spy").string(), 1);
  EXPECT_EQ(through.refusal, "");
  EXPECT_GE(through.listener.descriptor(), 0);
  through.listener.Close();
}

// Whoever owns the directory, or may write to it or to one above it, could
// take the socket's place. A sticky directory above (as /tmp) keeps what
// is in it its owner's.
TEST_F(SpySocketTest, NoSocketWhereAnotherUserCouldTakeItsPlace) {
  struct Case {
    const char* what;
    mode_t aboveMode;
    uid_t aboveOwner;
    mode_t mode;
    uid_t owner;
    const char* refused;  // the directory named and why; "" for an offer
    bool namedAbove;
  };
  const uid_t me = geteuid();
  const std::vector<Case> cases = {
      {"under a writable directory", 0777, me, 0755, me, "writable by its group or by others",
       true},
      {"under a sticky writable directory", 01777, me, 0755, me, "", false},
      {"owned by another user", 0755, me, 0755, kNobody, "owned by uid 65534", false},
      {"under another user's directory", 0755, kNobody, 0755, me, "owned by uid 65534", true},
      {"owned by root", 0755, me, 0755, 0, "", false},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    if ((c.owner != me || c.aboveOwner != me) && me != 0) {
      skipped = true;  // only root may give a directory away
      continue;
    }
    const std::string above = dir_ / c.what;
    const std::string place = above + "/spy";
    std::filesystem::create_directories(place);
    ASSERT_EQ(chmod(above.c_str(), c.aboveMode), 0);
    ASSERT_EQ(chmod(place.c_str(), c.mode), 0);
    ASSERT_EQ(chown(above.c_str(), c.aboveOwner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(chown(place.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    SpyOffer offer = OfferSpySocket(place, 1);
    if (*c.refused == '\0') {
      EXPECT_EQ(offer.refusal, "") << c.what;
      EXPECT_GE(offer.listener.descriptor(), 0) << c.what;
      continue;
    }
    EXPECT_EQ(offer.listener.descriptor(), -1) << c.what;
    EXPECT_EQ(offer.refusal.rfind((c.namedAbove ? above : place) + ": " + c.refused, 0), 0u)
        << c.what << ": " << offer.refusal;
    EXPECT_FALSE(PathExists(SpySocketPath(place, 1))) << c.what;
  }
  if (skipped) GTEST_SKIP() << "the cases of another user's directories need root";
}

TEST_F(SpySocketTest, APathTooLongForASocketIsRefused) {
  std::string place = dir_.path().string();
  // Each turn adds 21 bytes and makes the directory, so the directory check passes and the length
  // alone causes the refusal.
  while (place.size() < sizeof(sockaddr_un::sun_path)) {
    place += "/" + std::string(20, 'd');
    std::filesystem::create_directory(place);
  }
  const SpyOffer offer = OfferSpySocket(place, 1);
  EXPECT_EQ(offer.listener.descriptor(), -1);
  EXPECT_NE(offer.refusal.find("longer than a socket's path may be"), std::string::npos);
}

TEST_F(SpySocketTest, AStaleSocketIsReplaced) {
  LeaveStaleSocket(Path(1));
  EXPECT_EQ(ReachOf(Path(1)), srNobody);
  SpyOffer offer = OfferSpySocket(dir_.path().string(), 1);
  ASSERT_EQ(offer.refusal, "");
  EXPECT_EQ(ReachOf(Path(1)), srConnected);
}

TEST_F(SpySocketTest, ALiveRunKeepsItsSocket) {
  SpyOffer first = OfferSpySocket(dir_.path().string(), 1);
  ASSERT_EQ(first.refusal, "");
  {
    // The block ends this offer's life before the next check: its destructor must leave the first
    // run's file alone.
    const SpyOffer second = OfferSpySocket(dir_.path().string(), 1);
    EXPECT_EQ(second.listener.descriptor(), -1);
    EXPECT_NE(second.refusal.find("another run on node 1 answers there"), std::string::npos)
        << second.refusal;
  }
  // The refused offer removed nothing, and the first still answers.
  EXPECT_EQ(ReachOf(Path(1)), srConnected);
  // A first run that takes no connections for a while is just as alive.
  std::vector<int> waiting;
  // Ten tries against a queue of length 4: the last ones find it full and get no descriptor.
  for (int i = 0; i < 2 * kSpyBacklog + 2; ++i) {
    const SpyConnection connection = ConnectSpySocket(Path(1));
    if (connection.descriptor >= 0) waiting.push_back(connection.descriptor);
  }
  EXPECT_EQ(ReachOf(Path(1)), srBusy);
  const SpyOffer third = OfferSpySocket(dir_.path().string(), 1);
  EXPECT_NE(third.refusal.find("answers there"), std::string::npos) << third.refusal;
  for (int descriptor : waiting) close(descriptor);
}

TEST_F(SpySocketTest, AFileOfAnotherKindIsLeftAlone) {
  dir_.WriteFile("KW.SPY.1", "notes");
  // A plain file refuses a connection just as a dead socket does, so only the check of its kind
  // keeps it from being unlinked as stale.
  EXPECT_EQ(ReachOf(Path(1)), srNobody);
  const SpyOffer offer = OfferSpySocket(dir_.path().string(), 1);
  EXPECT_EQ(offer.listener.descriptor(), -1);
  EXPECT_NE(offer.refusal.find("in the way, and not a socket"), std::string::npos);
  EXPECT_EQ(dir_.ReadFile("KW.SPY.1"), "notes");
}

TEST_F(SpySocketTest, OnlyTheSocketItBoundIsRemoved) {
  SpyOffer offer = OfferSpySocket(dir_.path().string(), 1);
  ASSERT_EQ(offer.refusal, "");
  // Someone removed it, and another socket took the name.
  ASSERT_EQ(unlink(Path(1).c_str()), 0);
  LeaveStaleSocket(Path(1));
  // The name is the same but the inode is not, so Close must leave the file.
  offer.listener.Close();
  EXPECT_TRUE(PathExists(Path(1)));
}

// A run ended from the signal handler cannot unwind: the last resort
// removes the socket, and only while it is the one bound.
TEST_F(SpySocketTest, TheLastResortRemovesTheSocket) {
  SpyOffer offer = OfferSpySocket(dir_.path().string(), 1);
  ASSERT_EQ(offer.refusal, "");
  RestoreArmedNow();
  EXPECT_FALSE(PathExists(Path(1)));

  SpyOffer again = OfferSpySocket(dir_.path().string(), 2);
  ASSERT_EQ(again.refusal, "");
  ASSERT_EQ(unlink(Path(2).c_str()), 0);
  LeaveStaleSocket(Path(2));
  RestoreArmedNow();
  EXPECT_TRUE(PathExists(Path(2))) << "another socket by the name stays";
  again.listener.Close();
  RestoreArmedNow();  // disarmed: nothing to do
  EXPECT_TRUE(PathExists(Path(2)));
}

TEST_F(SpySocketTest, TheNodesWithARunAreThoseThatAnswer) {
  SpyOffer two = OfferSpySocket(dir_.path().string(), 2);
  SpyOffer ten = OfferSpySocket(dir_.path().string(), 10);
  ASSERT_EQ(two.refusal + ten.refusal, "");
  LeaveStaleSocket(Path(3));
  dir_.WriteFile("KW.SPY.4", "");
  dir_.WriteFile("KW.SPY.07", "");
  dir_.WriteFile("KW.LOG", "");
  std::vector<int32_t> nodes;
  int error = 0;
  ASSERT_TRUE(FindNodesWithARun(dir_.path().string(), nodes, error));
  // Left out are the stale socket 3, the plain file 4 and KW.SPY.07, which gives no node 7. The
  // order is by number; as text, 10 would come before 2.
  EXPECT_EQ(nodes, (std::vector<int32_t>{2, 10}));

  EXPECT_FALSE(FindNodesWithARun(dir_ / "missing", nodes, error));
  EXPECT_EQ(error, ENOENT);
}

// As root the mode is what keeps another user out; run as nobody in a child.
TEST_F(SpySocketTest, AnotherUserCannotConnect) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  // Without search permission on the directory the child would be denied there, and the test would
  // pass whatever the socket's mode.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  SpyOffer offer = OfferSpySocket(dir_.path().string(), 1);
  ASSERT_EQ(offer.refusal, "");
  const std::string path = Path(1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Group before user, since the change needs root. _exit skips the destructors, which in the
    // child would remove the parent's socket.
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    _exit(ReachOf(path) == srDenied ? 0 : 1);
  }
  int status = 0;
  // A plain wait is enough: the kernel takes or refuses the connection without the parent's help.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: it could connect; 2: it could not become nobody";
}

// Who listens is the kernel's word, whatever the socket file says: a
// socket bound by another user in a directory of theirs.
TEST_F(SpySocketTest, TheListenersUserIsTheProcesssNotTheFiles) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  const std::string theirs = dir_ / "theirs";
  std::filesystem::create_directory(theirs);
  ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
  ForeignListener impostor;
  std::string error;
  ASSERT_TRUE(impostor.Start(SpySocketPath(theirs, 1), kNobody, error)) << error;
  const SpyConnection connection = ConnectSpySocket(SpySocketPath(theirs, 1));
  ASSERT_EQ(connection.reach, srConnected);
  EXPECT_EQ(connection.listenerUser, kNobody);
  ASSERT_EQ(write(connection.descriptor, "abc", 3), 3);
  close(connection.descriptor);
  EXPECT_EQ(impostor.Stop(), 3) << "the listener counts what it is sent";
}

}  // namespace
}  // namespace kw::platform::hosted
