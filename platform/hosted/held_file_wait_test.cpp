#include "platform/hosted/held_file_wait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "platform/hosted/end_signals.h"
#include "platform/hosted/hosted_dos.h"
#include "platform/program_end.h"
#include "testsupport/platform/hosted/other_process.h"
#include "testsupport/platform/hosted/queued_holder.h"
#include "testsupport/temp_dir.h"

namespace kw::platform::hosted {
namespace {

using testsupport::HolderUntilQueued;
using testsupport::TempDir;

class HeldFileWaitTest : public ::testing::Test {
 protected:
  HeldFileWaitTest() {
    temp_.WriteFile("KW.USR", "record");
    path_ = temp_ / "KW.USR";
  }
  ~HeldFileWaitTest() override {
    if (descriptor_ >= 0) close(descriptor_);
  }

  int Descriptor() {
    if (descriptor_ < 0) descriptor_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    return descriptor_;
  }

  // Whether another process is refused the file as this one now holds it.
  bool RefusedElsewhere(uint8_t mode) {
    OtherProcess other([this, mode](Dos& dos) { return dos.Open(path_, mode).error; });
    return other.result() == deAccessDenied;
  }

  TempDir temp_;
  std::string path_;
  int descriptor_ = -1;
};

TEST_F(HeldFileWaitTest, AFreeFileIsTakenAtOnceWithOrWithoutAWait) {
  for (const int32_t wait : {0, 500}) {
    for (const bool exclusive : {false, true}) {
      int waits = 0;
      ASSERT_EQ(TakeFileLock(Descriptor(), exclusive, wait, path_, [&waits] { ++waits; }), 0);
      EXPECT_EQ(waits, 0) << "no wait for a free file";
      EXPECT_EQ(RefusedElsewhere(omReadWriteDenyAll), true) << exclusive;
      EXPECT_EQ(RefusedElsewhere(omReadDenyNone), exclusive);
      flock(Descriptor(), LOCK_UN);
    }
  }
}

TEST_F(HeldFileWaitTest, AHeldFileIsRefusedAtOnceWithoutAWait) {
  OtherProcess holder([this](Dos& dos) { return dos.Open(path_, omReadWriteDenyAll).error; });
  ASSERT_EQ(holder.result(), deOk);
  int waits = 0;
  EXPECT_EQ(TakeFileLock(Descriptor(), false, 0, path_, [&waits] { ++waits; }), EWOULDBLOCK);
  EXPECT_EQ(waits, 0);
}

// The only case that passes real time: five hundredths with the file held
// throughout, which the timer must end.
TEST_F(HeldFileWaitTest, AFileStillHeldAtTheDeadlineIsRefused) {
  OtherProcess holder([this](Dos& dos) { return dos.Open(path_, omReadWriteDenyAll).error; });
  ASSERT_EQ(holder.result(), deOk);
  int waits = 0;
  EXPECT_EQ(TakeFileLock(Descriptor(), true, 5, path_, [&waits] { ++waits; }), EWOULDBLOCK);
  EXPECT_EQ(waits, 1) << "told once, as the wait began";
  holder.Release();
  EXPECT_EQ(TakeFileLock(Descriptor(), true, 0, path_), 0) << "nothing left held";
}

struct HandOverCase {
  const char* title;
  bool holderExclusive;
  uint8_t waiterMode;  // 0: OpenOrCreateWhenFree
};

class HeldFileHandOverTest : public HeldFileWaitTest,
                             public ::testing::WithParamInterface<HandOverCase> {};

// The wait ends the moment the holder goes, with the file open and held as
// asked; the limit of a minute is never reached.
TEST_P(HeldFileHandOverTest, TheWaiterGetsTheFileWhenTheHolderLetsGo) {
  const HandOverCase& c = GetParam();
  HolderUntilQueued holder(path_, c.holderExclusive, [] {});
  ASSERT_TRUE(holder.held());
  HostedDos dos(nullptr);
  const DosResult<FileHandle> opened = c.waiterMode == 0
                                           ? dos.OpenOrCreateWhenFree(path_, 6000)
                                           : dos.OpenWhenFree(path_, c.waiterMode, 6000);
  ASSERT_EQ(opened.error, deOk);
  EXPECT_EQ(holder.Finish(), 0) << "the holder saw this process wait";
  EXPECT_TRUE(RefusedElsewhere(omReadWriteDenyAll));
  EXPECT_EQ(RefusedElsewhere(omReadDenyNone), c.waiterMode != omReadDenyNone);
  EXPECT_EQ(dos.Close(opened.value), deOk);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, HeldFileHandOverTest,
    ::testing::Values(HandOverCase{"ReaderAfterWriter", true, omReadDenyNone},
                      HandOverCase{"WriterAfterWriter", true, omReadWriteDenyAll},
                      HandOverCase{"WriterAfterReader", false, omReadWriteDenyAll},
                      HandOverCase{"CompatibilityAfterReader", false, omCompatibility},
                      HandOverCase{"LogAppendAfterWriter", true, 0}),
    [](const ::testing::TestParamInfo<HandOverCase>& param) {
      return std::string(param.param.title);
    });

// A log rotated away while this process waited for it: the lock on the old
// file is given back, and the next look takes the new one.
TEST_F(HeldFileWaitTest, AFileReplacedWhileWaitingIsRefusedAndTheNewOneTaken) {
  const std::string fresh = temp_ / "KW.NEW";
  temp_.WriteFile("KW.NEW", "new");
  const std::string path = path_;
  HolderUntilQueued holder(path_, true,
                           [fresh, path] { std::rename(fresh.c_str(), path.c_str()); });
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(TakeFileLock(Descriptor(), true, 6000, path_), EWOULDBLOCK);
  EXPECT_EQ(holder.Finish(), 0);
  close(descriptor_);
  descriptor_ = -1;
  EXPECT_EQ(TakeFileLock(Descriptor(), true, 0, path_), 0);
  EXPECT_EQ(temp_.ReadFile("KW.USR"), "new");
}

// A stop asked while a run waits for a file ends the wait as it ends a
// wait for a key. The holder keeps the file until the wait has gone from the
// queue, so the wait cannot end by taking the file instead.
TEST_F(HeldFileWaitTest, AStopAskedWhileWaitingRaisesProgramEnd) {
  InstallEndSignals(this);
  const pid_t self = getpid();
  struct stat file {};
  ASSERT_EQ(stat(path_.c_str(), &file), 0);
  const ino_t inode = file.st_ino;
  HolderUntilQueued holder(path_, true, [self, inode] {
    kill(self, SIGTERM);
    while (testsupport::Queued(inode)) usleep(1000);
  });
  ASSERT_TRUE(holder.held());
  try {
    TakeFileLock(Descriptor(), true, 6000, path_);
    ADD_FAILURE() << "the wait ran on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.signal, SIGTERM);
  }
  EXPECT_EQ(holder.Finish(), 0);
  RemoveEndSignals(this);
}

}  // namespace
}  // namespace kw::platform::hosted
