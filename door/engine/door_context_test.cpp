#include "door/engine/door_context.h"

#include <gtest/gtest.h>

#include "door/store/door_file.h"
#include "testsupport/door/engine/door_test_fixture.h"

namespace kw {
namespace {

using doortest::DoorTestFixture;

// The run's store pauses through the run's terminal. A key waiting, on the
// keyboard or from the caller, neither cuts the pauses short nor is taken: a
// held file is waited out for the full 801 pauses (80 seconds), in slept
// slices, and the keys are there afterwards.
TEST(DoorContextTest, AWaitingKeyDoesNotCutTheStoresRetriesShort) {
  DoorTestFixture f;
  f.WriteEmptyDoorFiles();
  DoorContext& context = f.context;
  context.run.localMode = false;
  context.serial.OpenPort(1, context.serial.ReadPortSpeed(1));
  f.machine.console.PushKeys("\r");
  f.machine.line.Script("y");
  f.machine.pc.ReleaseTimeSlice();
  ASSERT_TRUE(context.terminal.KeyWaiting());
  f.machine.dos.RefuseOpens("KW.USR", kOpenAttempts);
  const int releases = f.machine.releases();
  const int sleeps = f.machine.sleeps();
  const int64_t start = f.machine.HundredthsSinceMidnight();

  RecordFile file = context.files.OpenWithRetry(dfDoorUsers, false);

  EXPECT_FALSE(file);
  EXPECT_EQ(f.machine.dos.OpenCount("KW.USR"), kOpenAttempts);
  EXPECT_EQ(f.machine.HundredthsSinceMidnight() - start, kOpenAttempts * kRetryPauseHundredths);
  EXPECT_EQ(f.machine.sleeps() - sleeps, kOpenAttempts);
  EXPECT_EQ(f.machine.releases(), releases) << "no release, which a waiting key ends at once";
  EXPECT_EQ(context.terminal.GetKey(), '\r');
  EXPECT_EQ(context.terminal.GetKey(), 'y');
  EXPECT_FALSE(context.terminal.KeyWaiting());
}

}  // namespace
}  // namespace kw
